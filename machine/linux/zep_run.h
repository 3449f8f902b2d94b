// One run of zep: the program on the virtual PC, its UART's line end bound to a tty, the
// clock to real time, the screen to the terminal (or lines to a pipe) and the keyboard to
// standard input. zep runs one; zep-station runs one in each of its port processes.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/protocol_log.h"

namespace linuxhost {

struct ZepRun {
    std::string program = "zep";       // names the run's messages on standard error
    std::vector<std::string> switches; // the program's command line
    std::string device;                // --device; else $ZEP_DEVICE, else /C=n's ttyS
    std::string trace_file;
    std::string report_file;     // the run's report, written at its end whatever its outcome
    std::string timeline_file;   // the run drawn as an SVG, written at its end
    bool identify = false;       // only as far as the identification, the modem refused
    std::string directory = "."; // the DOS current directory
    bool log = false;            // the milestones on standard error
    // The milestones to this instead, in progress_steps steps per image (10 unless set).
    host::ProtocolLog::Sink log_sink;
    uint32_t progress_steps = 10;
    // Readable (a byte, or its end) when someone asks the run to stop: it ends through the
    // program's own failure paths, as after SIGTERM, unless may_stop says no.
    int stop_fd = -1;
    std::function<bool()> may_stop;
    std::function<void()> on_stop; // the run was stopped by stop_fd
};

// The exit code of the run.
int run_zep(const ZepRun& run);

} // namespace linuxhost
