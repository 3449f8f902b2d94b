// Standard output that may be lost: closed before the program started, a full
// disk, a reader that went away. A host program reports the loss with an
// exit code of its own instead of ending as if everything had been seen.
#pragma once
#include <string>

namespace host {

// Call first in main. A closed standard input, output or error is taken by
// /dev/null, so that no file, pipe or tty opened later lands on it (a pipe
// there would be read as the keyboard, a tty would get the screen).
// Standard input then reads end of file; a closed standard output is noted as
// lost, since nothing written to it can be seen.
void guard_standard_descriptors();

// Notes a failed write (errno says why) for standard_output_ok.
void note_output_failure(int error);

// Flushes; false when anything written to standard output was lost, with why.
bool standard_output_ok(std::string& why);

} // namespace host
