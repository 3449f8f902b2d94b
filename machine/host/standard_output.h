// Standard output that may be lost: closed before the program started, a full
// disk, a reader that went away. A host program reports the loss with an
// exit code of its own instead of ending as if everything had been seen.
#pragma once
#include <string>

namespace host {

// Call first in main. A closed standard output is noted and its descriptor
// taken by /dev/null, so that no file opened later lands on it.
void guard_standard_output();

// Notes a failed write (errno says why) for standard_output_ok.
void note_output_failure(int error);

// Flushes; false when anything written to standard output was lost, with why.
bool standard_output_ok(std::string& why);

} // namespace host
