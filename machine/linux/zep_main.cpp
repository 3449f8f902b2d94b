// zep: the whole program on the virtual PC with the UART's line end bound to a real tty, the
// clock to real time, the screen to the terminal and the keyboard to standard input. Its own
// options come first; everything from the first argument that is not one of them on is the
// program's command line.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "front/finish_run.h"
#include "front/identify_run.h"
#include "front/operator_console.h"
#include "front/port_choice.h"
#include "front/report_option.h"
#include "front/run_program.h"
#include "front/run_records.h"
#include "front/zep_options.h"
#include "host/command_line.h"
#include "host/device_problem.h"
#include "host/exit_codes.h"
#include "host/own_lines.h"
#include "host/printable.h"
#include "host/real_time_clock.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "linux/device_choice.h"
#include "linux/device_claim.h"
#include "linux/line_blame.h"
#include "linux/monotonic_clock.h"
#include "linux/probe_turnaround.h"
#include "linux/serial_list.h"
#include "linux/tty_line.h"
#include "linux/tty_speed.h"
#include "linux/zep_signals.h"

namespace {

const front::ZepHostText host_text = {
    "a Linux tty",
    "The tty is --device, else $ZEP_DEVICE, else /dev/ttyS<n-1> for the switch /C=n\n"
    "(COM 2, /dev/ttyS1, by default). Using it needs the dialout group: sudo usermod -aG\n"
    "dialout $USER, then log in again.\n",
    "PATH",
    "the modem's tty: /dev/ttyUSB0, /dev/serial/by-id/..., a pty",
    "the serial devices of this machine, one a line, and whether each is busy",
    "the download's milestones on standard error, one line each,\n"
    "the probe turnaround among them",
    "Ctrl-C is the PC's Ctrl-Break: during the flash it does nothing, so that a modem is\n"
    "never left half written. To abort a flash, send SIGTERM (kill PID) or SIGHUP, or\n"
    "press Ctrl-\\: the program's timers run out at once and it ends through its own\n"
    "failure path, the port and the terminal put back; the modem then needs a new\n"
    "download.\n",
    "examples:\n"
    "  zep --device=/dev/ttyUSB0 /B=115200   flash the modem on a USB serial adapter\n"
    "  zep-modem --pty                       (in another terminal) a simulated modem; then\n"
    "  zep --device=/dev/pts/N               flash it\n",
};

// The program's own keyboard handler in place of the BIOS's: the flash is on, and a stop
// now would leave the modem half written.
class StopsDuringFlash {
  public:
    void before_run(const vpc::Machine& machine) { bios_keyboard_ = machine.vector(9); }
    void follow(const vpc::Machine& machine) {
        bool locked = machine.vector(9) != bios_keyboard_;
        if (locked != held_) host::hold_stops(held_ = locked);
        if (held_ && host::stop_waiting() && !told_) {
            told_ = true;
            fputs("zep: the stop waits until the flash has ended\n", stderr);
        }
    }
    void end() {
        if (held_) host::hold_stops(held_ = false);
    }

  private:
    InterruptVector bios_keyboard_ = nullptr;
    bool held_ = false;
    bool told_ = false;
};

// On a pty the clock runs up to 16 characters at 115,200 bit/s ahead of real time (a
// 16550's FIFO), and what starts meanwhile goes in one write: a write and a wake-up per
// character cost the host several times the whole virtual PC. The modem's XOFF comes back
// well within that time, before the next write, unless the host keeps it from running.
const uint64_t pty_lead_ns = 1'400'000;

int list_devices() {
    std::string text =
        linuxhost::format_device_list(linuxhost::list_serial_devices(linuxhost::SystemRoots()));
    if (text.empty()) {
        fputs("zep: no serial devices found\n", stderr);
        return 0;
    }
    fputs(text.c_str(), stdout);
    return front::exit_after_printing();
}

} // namespace

int main(int argc, char** argv) {
    host::guard_standard_descriptors();
    front::ZepOptions options;
    host::OptionParser parser("zep");
    front::describe_zep_options(parser, options, host_text);
    host::CommandLine line = parser.parse(argc, argv);
    if (!line.ok) return parser.report(line);
    switch (options.action) {
    case front::ZepOptions::Action::help:
        fputs(front::zep_help(parser, host_text).c_str(), stdout);
        return front::exit_after_printing();
    case front::ZepOptions::Action::list:
        return list_devices();
    case front::ZepOptions::Action::version:
        printf("zep %s\n", ZEP_VERSION);
        return front::exit_after_printing();
    case front::ZepOptions::Action::run:
        break;
    }

    front::RunRecords records;
    if (!records.start("zep", options.trace_file, options.log)) return host::exit_usage;
    front::ReportOption report;
    if (!report.start("zep", options.report_file, records) ||
        !report.start_timeline(options.timeline_file, records))
        return host::exit_usage;
    if (options.identify) records.enable_story();
    linuxhost::install_zep_signals();

    front::PortChoice port = front::read_port_switches(line.program_arguments);
    linuxhost::DeviceClaim claim;
    linuxhost::TtyLine tty;
    bool line_there = false;
    std::string path;
    if (port.reaches_port) {
        std::string error;
        path = linuxhost::choose_device(options.device, getenv("ZEP_DEVICE"), port, error);
        if (!path.empty()) {
            // A device that cannot be used ends the run before the program asks or sends
            // anything.
            host::DeviceProblem problem = claim.claim(path, error);
            if (problem != host::DeviceProblem::none) {
                fprintf(stderr, "zep: %s\n", host::printable(error).c_str());
                return host::device_problem_exit_code(problem);
            }
            for (const std::string& notice : claim.notices())
                fprintf(stderr, "zep: %s\n", host::printable(notice).c_str());
            line_there = tty.open(path, error);
            claim.line_opened();
            if (!line_there) {
                fprintf(stderr, "zep: %s\n", host::printable(error).c_str());
                return host::device_problem_exit_code(host::DeviceProblem::unusable);
            }
        } else {
            fprintf(stderr, "zep: %s\n", host::printable(error).c_str());
        }
    }

    host::RealTimeClock clock;
    vpc::Machine* machine = nullptr;
    bool ending = false;
    StopsDuringFlash stops;
    clock.every_turn([&] {
        if (!machine) return;
        stops.follow(*machine);
        tty.follow_divisor();
        int end_signal = host::end_requested();
        if (end_signal && !ending) {
            ending = true;
            host::say(std::string("zep: ") + strsignal(end_signal) + ": ending the run");
            tty.go_dead();
            clock.unwatch(tty.fd());
            clock.run_ahead();
        }
    });
    clock.before_look([&tty] { tty.flush(); });
    if (line_there && tty.batches()) {
        clock.set_lead_ns(pty_lead_ns);
        tty.before_speed_change([&clock](uint64_t machine_ns) { clock.catch_up(machine_ns); });
    }
    // The probe turnaround, and whether the line rather than the modem failed the
    // identification.
    linuxhost::ProbeTurnaround turnaround;
    double turnaround_ms = -1;
    linuxhost::LineBlame blame([&tty] { return linuxhost::tty_framing_errors(tty.fd()); });
    if (line_there)
        clock.watch(tty.fd(), POLLIN, [&tty, &turnaround](short revents) {
            if (revents & POLLIN) turnaround.read_at(linuxhost::monotonic_ns());
            tty.on_ready(revents);
        });

    front::RunConfig config;
    config.arguments = line.program_arguments;
    config.real_clock = &clock;
    config.uarts = front::pc_uarts(port, line_there);
    config.host_directory = options.directory;
    config.keep_output = false;
    config.max_hold_windows = 0;
    config.identify_only = options.identify;

    front::ConsoleOptions console_options;
    console_options.before_wait = [&records] { records.flush(); }; // the wait may be long
    front::OperatorConsole console(console_options);
    config.on_stdout = [&console](const char* bytes, size_t length) {
        console.on_stdout(bytes, length);
    };
    config.key_source = [&console] { return console.key_source(); };
    config.host_poll = [&console] { console.poll(); };
    config.attach_line = [&](vpc::Machine& m) {
        machine = &m;
        if (!line_there) return std::string();
        tty.attach(
            m, port.base_address,
            [&](const std::string& text) {
                records.note(m.now_ns(), text);
                uint32_t rate = linuxhost::tty_rate(tty.fd());
                uint64_t took_ns = 0;
                if (turnaround.speed_set(linuxhost::monotonic_ns(), rate, took_ns)) {
                    turnaround_ms = static_cast<double>(took_ns) / 1e6;
                    char text[96];
                    snprintf(text, sizeof text,
                             "probe turnaround %.1f ms (the answer's arrival to the tty at "
                             "%u bit/s)",
                             turnaround_ms, rate);
                    records.log_note(m.now_ns(), text);
                }
                blame.tty_speed(rate);
            },
            // Nothing more can come or go: the program's timers run out at once.
            [&clock, &tty](const std::string& text) {
                host::say("zep: " + host::printable(text));
                clock.unwatch(tty.fd());
                clock.run_ahead();
            });
        tty.tell_end_with(
            [&records, &m](const std::string& text) { records.tell(m.now_ns(), text); });
        return std::string();
    };
    config.before_run = [&](vpc::Machine& m) {
        records.attach(m, port.base_address, [&blame](const vpc::LineEvent& e) {
            if (!e.from_pc) blame.pc_received(e.byte);
        });
        console.attach(m);
        stops.before_run(m);
    };

    front::RunResult result = front::run_program(config);
    stops.end();
    blame.finish();
    tty.release();
    claim.release();
    console.finish();
    std::string line_at_fault = blame.verdict(result.exit_code, turnaround_ms);
    if (!line_at_fault.empty()) fprintf(stderr, "zep: %s\n", line_at_fault.c_str());
    int code = front::finish_run("zep", result, records, console.input_ended());
    if (options.identify) code = front::finish_identification("zep", result, records.story(), code);
    front::ReportHost report_host;
    report_host.identify_only = options.identify;
    report_host.device = path;
    report_host.arguments = config.arguments;
    if (int end_signal = host::end_requested()) report_host.ended_by = strsignal(end_signal);
    return report.finish(report_host, result, records, code);
}
