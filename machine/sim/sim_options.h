// zep-sim's own options: one table that parses them and writes --help.
#pragma once
#include <string>

#include "host/command_line.h"
#include "sim/sim_run.h"

namespace sim {

struct SimOptions {
    enum class Action { run, help, version, list_faults, modem_help };
    Action action = Action::run;
    SimConfig config;          // the modem's options, the PC and the keys parsed
    std::string modem_options; // --modem, as given
    std::string fault_options; // the --fault entry's option string
    std::string keys;          // --keys, as given
    std::string trace_file;
    std::string report_file;
    std::string timeline_file;
    bool show_screen = false;
    bool show_attributes = false;
    bool timestamps = false;
    bool raw = false;
    bool log = false;
    int port = 2; // --port, for the replay command
};

// The option table of zep-sim, filling options as the command line is parsed.
void describe_sim_options(host::OptionParser& parser, SimOptions& options);

// Parses argv into options; a malformed command line is reported on standard
// error as one line and the usage exit code returned, else -1. The fault's modem
// options come first, so that explicit --modem settings win.
int parse_sim_command_line(int argc, const char* const* argv, SimOptions& options);

// The whole of --help.
std::string sim_help_text();

// The modem's options as given: the fault's, then --modem's.
std::string modem_option_text(const SimOptions& options);

} // namespace sim
