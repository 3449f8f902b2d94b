// The lines zep-sim ends a run with on standard error: one summary of at most
// 80 columns, the overruns if there were any, then the command that replays the run.
#pragma once
#include <string>

#include "sim/sim_options.h"
#include "sim/sim_run.h"

namespace sim {

std::string summary_line(const SimResult& result, int exit_code);
// Empty unless the program's UART overran; else a line that says how often.
std::string overrun_line(const SimResult& result);

// zep-sim with the seed, modem options and wiring in effect and the same
// program arguments, quoted for a POSIX shell.
std::string replay_command(const SimOptions& options);

} // namespace sim
