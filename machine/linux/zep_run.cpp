#include "linux/zep_run.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "front/finish_run.h"
#include "front/identify_run.h"
#include "front/operator_console.h"
#include "front/port_choice.h"
#include "front/report_option.h"
#include "front/run_program.h"
#include "front/run_records.h"
#include "host/device_problem.h"
#include "host/exit_codes.h"
#include "host/own_lines.h"
#include "host/printable.h"
#include "host/real_time_clock.h"
#include "host/signals.h"
#include "linux/device_choice.h"
#include "linux/device_claim.h"
#include "linux/line_blame.h"
#include "linux/monotonic_clock.h"
#include "linux/probe_turnaround.h"
#include "linux/tty_line.h"
#include "linux/tty_speed.h"
#include "linux/zep_signals.h"

namespace linuxhost {

namespace {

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

} // namespace

int run_zep(const ZepRun& run) {
    const char* program = run.program.c_str();
    front::RunRecords records;
    if (!records.start(run.program, run.trace_file, run.log)) return host::exit_usage;
    if (run.log_sink) records.enable_log(run.log_sink, run.progress_steps);
    front::ReportOption report;
    if (!report.start(run.program, run.report_file, records) ||
        !report.start_timeline(run.timeline_file, records))
        return host::exit_usage;
    if (run.identify) records.enable_story();
    install_zep_signals();

    front::PortChoice port = front::read_port_switches(run.switches);
    DeviceClaim claim;
    TtyLine tty;
    bool line_there = false;
    std::string path;
    if (port.reaches_port) {
        std::string error;
        path = choose_device(run.device, getenv("ZEP_DEVICE"), port, error);
        if (!path.empty()) {
            // A device that cannot be used ends the run before the program asks or sends
            // anything.
            host::DeviceProblem problem = claim.claim(path, error);
            if (problem != host::DeviceProblem::none) {
                fprintf(stderr, "%s: %s\n", program, host::printable(error).c_str());
                return host::device_problem_exit_code(problem);
            }
            for (const std::string& notice : claim.notices())
                fprintf(stderr, "%s: %s\n", program, host::printable(notice).c_str());
            line_there = tty.open(path, error);
            claim.line_opened();
            if (!line_there) {
                fprintf(stderr, "%s: %s\n", program, host::printable(error).c_str());
                return host::device_problem_exit_code(host::DeviceProblem::unusable);
            }
        } else {
            fprintf(stderr, "%s: %s\n", program, host::printable(error).c_str());
        }
    }

    host::RealTimeClock clock;
    vpc::Machine* machine = nullptr;
    bool ending = false;
    std::string ended_by;
    StopsDuringFlash stops;
    // Nothing more goes to the modem or comes from it: the program's timers run out at once.
    auto end_run = [&](const std::string& why) {
        if (ending) return;
        ending = true;
        ended_by = why;
        host::say(run.program + ": " + why + ": ending the run");
        tty.go_dead();
        clock.unwatch(tty.fd());
        clock.run_ahead();
    };
    clock.every_turn([&] {
        if (!machine) return;
        stops.follow(*machine);
        tty.follow_divisor();
        int end_signal = host::end_requested();
        if (end_signal) end_run(strsignal(end_signal));
    });
    clock.before_look([&tty] { tty.flush(); });
    if (line_there && tty.batches()) {
        clock.set_lead_ns(pty_lead_ns);
        tty.before_speed_change([&clock](uint64_t machine_ns) { clock.catch_up(machine_ns); });
    }
    // The probe turnaround, and whether the line rather than the modem failed the
    // identification.
    ProbeTurnaround turnaround;
    double turnaround_ms = -1;
    LineBlame blame([&tty] { return tty_framing_errors(tty.fd()); });
    if (line_there)
        clock.watch(tty.fd(), POLLIN, [&tty, &turnaround](short revents) {
            if (revents & POLLIN) turnaround.read_at(monotonic_ns());
            tty.on_ready(revents);
        });
    if (run.stop_fd >= 0) {
        clock.watch(run.stop_fd, POLLIN, [&](short) {
            char bytes[16];
            ssize_t n = read(run.stop_fd, bytes, sizeof bytes);
            if (n < 0) return;
            clock.unwatch(run.stop_fd); // asked once: there is no more to hear
            if (run.may_stop && !run.may_stop()) return;
            if (run.on_stop) run.on_stop();
            end_run("stopped before flashing, as asked");
        });
    }

    front::RunConfig config;
    config.arguments = run.switches;
    config.real_clock = &clock;
    config.uarts = front::pc_uarts(port, line_there);
    config.host_directory = run.directory;
    config.keep_output = false;
    config.max_hold_windows = 0;
    config.identify_only = run.identify;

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
                uint32_t rate = tty_rate(tty.fd());
                uint64_t took_ns = 0;
                if (turnaround.speed_set(monotonic_ns(), rate, took_ns)) {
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
            [&clock, &tty, &run](const std::string& text) {
                host::say(run.program + ": " + host::printable(text));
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
    if (!line_at_fault.empty()) fprintf(stderr, "%s: %s\n", program, line_at_fault.c_str());
    int code = front::finish_run(run.program, result, records, console.input_ended());
    if (run.identify)
        code = front::finish_identification(run.program, result, records.story(), code);
    front::ReportHost report_host;
    report_host.identify_only = run.identify;
    report_host.device = path;
    report_host.arguments = config.arguments;
    report_host.ended_by = ended_by;
    return report.finish(report_host, result, records, code);
}

} // namespace linuxhost
