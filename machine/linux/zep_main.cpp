// zep: the whole program on the virtual PC with the UART's line end bound to a real tty, the
// clock to real time, the screen to the terminal and the keyboard to standard input. Its own
// options come first; everything from the first argument that is not one of them on is the
// program's command line.
#include <stdio.h>

#include <string>

#include "front/zep_options.h"
#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/standard_output.h"
#include "linux/serial_list.h"
#include "linux/zep_run.h"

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

    linuxhost::ZepRun run;
    run.switches = line.program_arguments;
    run.device = options.device;
    run.trace_file = options.trace_file;
    run.report_file = options.report_file;
    run.timeline_file = options.timeline_file;
    run.directory = options.directory;
    run.log = options.log;
    run.identify = options.identify;
    return linuxhost::run_zep(run);
}
