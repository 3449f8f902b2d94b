// Why a serial device cannot be used, said the same way by every host that opens one (zep on
// Linux, zep.exe on Windows): each reason has its own exit code, outside the program's
// statuses (0 to 32) and the hosts' other codes (2, 70, 74), and one line of its own.
#pragma once
#include <string>

namespace host {

enum class DeviceProblem {
    none,
    missing,      // no such device, or no port behind its name
    not_serial,   // not a character device, or not a terminal
    pty_master,   // the pty multiplexer: opening it makes a new pty, never a line
    busy,         // another program has it (an exclusive open, a lock, a lock file)
    no_access,    // permission denied
    own_terminal, // the caller's own terminal: standard input or output, the controlling tty
    unusable,     // opened, but it would not take the line's settings
};

// Every problem but none, in the order of their codes.
extern const DeviceProblem device_problems[7];

int device_problem_exit_code(DeviceProblem problem);
// What the exit code means, for the exit-code table.
const char* device_problem_meaning(DeviceProblem problem);
// The one line (without the program's name or a newline): "PATH: what is wrong", with what
// to do where there is something to do. detail, when given, is the system's own word.
std::string device_problem_message(DeviceProblem problem, const std::string& path,
                                   const std::string& detail = "");

} // namespace host
