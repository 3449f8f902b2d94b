// zep.exe: the whole program on the virtual PC with the UART's line end bound to a COM port,
// the clock to real time, the screen to the console and the keyboard to the console's keys.
// Its own options come first; everything from the first argument that is not one of them
// on is the program's command line.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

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
#include "host/printable.h"
#include "host/real_time_clock.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "windows/com_device.h"
#include "windows/com_device_list.h"
#include "windows/com_line.h"

namespace {

const front::ZepHostText host_text = {
    "a Windows COM port",
    "The port is --device, else %ZEP_DEVICE%, else COMn for the switch /C=n (COM2 by\n"
    "default). zep --list shows the ports this PC has; a USB serial adapter's is in the\n"
    "Device Manager under Ports (COM & LPT).\n",
    "COMn",
    "the modem's port: COM3, COM12 (or \\\\.\\COM12)",
    "the COM ports, each with its device and whether it is busy",
    "the download's milestones on standard error, one line each",
    "Ctrl-C is the PC's Ctrl-Break: during the flash it does nothing, so that a modem is\n"
    "never left half written. To abort a flash, press Ctrl-Break or close the console\n"
    "window: the program's timers run out at once and it ends through its own failure\n"
    "path, the port and the console put back; the modem then needs a new download.\n",
    "examples:\n"
    "  zep --list                            the COM ports\n"
    "  zep --device=COM3 /B=115200           flash the modem on COM3\n",
};

// Under Wine the port is a pty (see ComLine): the clock runs up to 16 characters at
// 115,200 bit/s ahead of real time, as zep does on a pty, so that a turn's characters go
// in one write. Wine's timers wake a millisecond or so late: the PC's time keeps up
// through that, rather than lose it at every sleep.
const uint64_t batch_lead_ns = 1'400'000;
const uint64_t batch_most_late_ns = 2'500'000;

const char* end_name(int number) {
    return number == SIGBREAK ? "Ctrl-Break" : "the console is closing";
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
    case front::ZepOptions::Action::version:
        printf("zep %s\n", ZEP_VERSION);
        return front::exit_after_printing();
    case front::ZepOptions::Action::list:
        fputs(winhost::list_com_ports().c_str(), stdout);
        return front::exit_after_printing();
    case front::ZepOptions::Action::run:
        break;
    }

    front::RunRecords records;
    if (!records.start("zep", options.trace_file, options.log)) return host::exit_usage;
    if (options.identify) records.enable_story();
    front::ReportOption report;
    if (!report.start("zep", options.report_file, records) ||
        !report.start_timeline(options.timeline_file, records))
        return host::exit_usage;

    front::PortChoice port = front::read_port_switches(line.program_arguments);
    winhost::ComLine com;
    bool line_there = false;
    std::string path;
    if (port.reaches_port) {
        // A port that cannot be had ends the run before anything is shown or sent.
        std::string error;
        host::DeviceProblem problem = host::DeviceProblem::none;
        path = winhost::choose_com_device(options.device, getenv("ZEP_DEVICE"), port, error);
        if (!path.empty()) line_there = com.open(path, problem, error);
        if (!line_there) fprintf(stderr, "zep: %s\n", host::printable(error).c_str());
        if (problem != host::DeviceProblem::none) return host::device_problem_exit_code(problem);
    }

    host::install_signals(host::EndSignals::end_run);

    host::RealTimeClock clock;
    vpc::Machine* machine = nullptr;
    bool ending = false;
    clock.every_turn([&] {
        if (!machine) return;
        com.follow_divisor();
        int end_signal = host::end_requested();
        if (end_signal && !ending) {
            ending = true;
            fprintf(stderr, "zep: %s: ending the run\n", end_name(end_signal));
            com.go_dead();
            for (int i = 0; i < winhost::ComLine::event_count; i++) clock.unwatch(com.event(i));
            clock.run_ahead();
        }
    });
    clock.before_look([&com] { com.flush(); });
    if (line_there && com.batches()) {
        clock.set_lead_ns(batch_lead_ns);
        clock.set_most_late_ns(batch_most_late_ns);
        com.before_speed_change([&clock](uint64_t machine_ns) { clock.catch_up(machine_ns); });
    }
    if (line_there)
        for (int i = 0; i < winhost::ComLine::event_count; i++)
            clock.watch(com.event(i), [&com](short) { com.on_ready(); });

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
        com.attach(
            m, port.base_address,
            [&records, &m](const std::string& text) { records.note(m.now_ns(), text); },
            // Nothing more can come or go: the program's timers run out at once.
            [&clock, &com](const std::string& text) {
                fprintf(stderr, "zep: %s\n", host::printable(text).c_str());
                for (int i = 0; i < winhost::ComLine::event_count; i++) clock.unwatch(com.event(i));
                clock.run_ahead();
            });
        return std::string();
    };
    config.before_run = [&](vpc::Machine& m) {
        records.attach(m, port.base_address);
        console.attach(m);
    };

    front::RunResult result = front::run_program(config);
    com.release();
    console.finish();
    int code = front::finish_run("zep", result, records);
    if (options.identify) code = front::finish_identification("zep", result, records.story(), code);
    front::ReportHost report_host;
    report_host.device = winhost::com_display_name(path);
    report_host.arguments = config.arguments;
    report_host.identify_only = options.identify;
    if (int end_signal = host::end_requested()) report_host.ended_by = end_name(end_signal);
    return report.finish(report_host, result, records, code);
}
