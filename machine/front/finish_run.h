// The end of a run that every host program shares (zep-sim, zep): each thing that went
// wrong besides the program's own outcome is one line on standard error, headed by the
// program's name, and the exit code follows the host's table.
#pragma once
#include <string>

#include "front/run_program.h"
#include "front/run_records.h"

namespace front {

// After the operator's console has finished. A run that a bad configuration kept from
// starting gives its usage error alone. Otherwise the records are closed, then come the
// files DOS did not find or could not read, clean-up failures, the machine's faults and
// lost standard output; returns the exit code. input_ended: standard input, where the keys
// came from, reached its end, so that a wait for a key that could not come is said as that.
int finish_run(const std::string& program, const RunResult& result, RunRecords& records,
               bool input_ended = false);

} // namespace front
