// The exit codes of the host programs (zep-sim, zep): the program's own,
// passed through, and the few the host adds, chosen where no program status
// can land (the program gives 0 and its statuses 1 to 32).
#pragma once
#include <string>

namespace host {

const int exit_usage = 2;            // a malformed option: nothing ran
const int exit_clean_up_failed = 70; // the program left the PC in a bad state
// Standard output lost while the host printed its help, version or a list. A run keeps the
// program's own code when its output or trace is lost: the flash's outcome is what counts.
const int exit_output_failed = 74;
const int exit_station_failed = 90; // zep-station: one port or more did not succeed

// What the host program exits with after a run: the program's own code, unless the clean-up
// after it failed.
int final_exit_code(int program_code, bool clean_up_ok);

// The table's meaning of a code a run can end with, or "" for none.
std::string exit_code_meaning(int code);

// The whole table as --help and the README show it; a program that opens a serial device
// (zep, zep-station) adds the codes of the device problems; zep-station's has its own too.
std::string exit_code_table(const std::string& program, bool opens_device = false);

} // namespace host
