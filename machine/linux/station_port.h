// One port of zep-station: a process of its own that runs zep's whole run on the port's
// tty (the program's state is the process's own, as on a PC of its own), its standard
// output, standard error and protocol log read by the station through pipes, and a pipe
// the other way on which the station asks it to stop.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "linux/station_progress.h"
#include "linux/zep_run.h"

namespace linuxhost {

struct StationPort {
    std::string device;
    pid_t pid = -1;
    int out_fd = -1;                               // the program's standard output
    int err_fd = -1;                               // zep's own messages
    int progress_fd = -1;                          // the protocol log, a line each
    int stop_fd = -1;                              // a byte here: stop unless flashing
    std::string out_text, err_text, progress_text; // read, not yet a whole line
    std::vector<std::string> output;               // the program's lines
    std::vector<std::string> errors;               // zep's lines
    PortProgress progress;
    bool stop_asked = false;
    bool stopped = false; // stopped before flashing, as asked
    bool ended = false;   // the process has been waited for
    int exit_code = -1;
    double started_s = 0, ended_s = 0; // the station's clock
    std::string report_path;           // "" when no report was asked for

    bool open() const { return out_fd >= 0 || err_fd >= 0 || progress_fd >= 0; }
    bool succeeded() const { return ended && exit_code == 0; }
    // The program's final status line (its last line with text), or zep's own reason.
    std::string status_text() const;
};

// Starts port's process; run holds everything but the device, the report and the log. The station's
// descriptors in `not_inherited` (the other ports' pipes) are closed in the new process.
// False with the reason in error.
bool start_port(StationPort& port, const ZepRun& run, const std::vector<int>& not_inherited,
                std::string& error);

// The station's ends of port's pipes that are open.
std::vector<int> port_descriptors(const StationPort& port);

// Reads what the port's pipes have; true when the progress has a new milestone line.
// The milestones taken are appended to `milestones`.
void read_port(StationPort& port, std::vector<std::string>& milestones);

// Waits for the port's process once its pipes are all closed; sets exit_code.
void reap_port(StationPort& port);

} // namespace linuxhost
