// The end of an --identify run, as every host program shares it: the identification the
// line showed, byte by byte with what the program's tables say of it, and whether ZEP fits
// the modem. The program itself stops after the identification and refuses the modem,
// so that it never erases (machine_identify_only).
#pragma once
#include <string>

#include "front/run_program.h"
#include "host/line_story.h"

namespace front {

// What the run's end prints after the program's own output; story as the records kept it.
std::string identification_text(const host::LineStory* story, const ProgramEnd& end);

// After finish_run: the identification printed to standard output; returns the exit code:
// 0 when the modem fits (the program's status 14), else the status the download would
// have ended with; a host's own failure codes (clean-up, output) stay. A phase command on
// the line would have let the modem erase: a broken promise, reported on standard error,
// with the clean-up failure's code.
int finish_identification(const std::string& program, const RunResult& result,
                          const host::LineStory* story, int exit_code);

} // namespace front
