/*
 * Turns a DeviceProblem into the three forms a host program needs: an exit code, a short meaning
 * for the exit-code table, and the full line for the user. Each form comes from its own switch
 * over the same enumerators, so a new problem needs a case in all three as well as a place in the
 * array that lists them. No state is kept between calls.
 */
#include "host/device_problem.h"

namespace host {

// exit_code_table prints its rows in this order, so it has to follow the rising codes 80 to 86
// given below; none is left out because it is no failure.
const DeviceProblem device_problems[7] = {
    DeviceProblem::missing,  DeviceProblem::not_serial, DeviceProblem::pty_master,
    DeviceProblem::busy,     DeviceProblem::no_access,  DeviceProblem::own_terminal,
    DeviceProblem::unusable,
};

int device_problem_exit_code(DeviceProblem problem) {
    switch (problem) {
    case DeviceProblem::none:
        return 0;
    case DeviceProblem::missing:
        return 80;
    case DeviceProblem::not_serial:
        return 81;
    case DeviceProblem::pty_master:
        return 82;
    case DeviceProblem::busy:
        return 83;
    case DeviceProblem::no_access:
        return 84;
    case DeviceProblem::own_terminal:
        return 85;
    case DeviceProblem::unusable:
        return 86;
    }
    // The switch has no default, so this is reached by a value outside the enumerators, which
    // counts as unusable.
    return 86;
}

const char* device_problem_meaning(DeviceProblem problem) {
    switch (problem) {
    case DeviceProblem::none:
        return "";
    case DeviceProblem::missing:
        return "the serial device does not exist";
    case DeviceProblem::not_serial:
        return "the device is not a serial device";
    case DeviceProblem::pty_master:
        return "the device is the pty multiplexer, not a line";
    case DeviceProblem::busy:
        return "the serial device is busy: another program has it";
    case DeviceProblem::no_access:
        return "permission denied on the serial device";
    case DeviceProblem::own_terminal:
        return "the device is the terminal zep runs in";
    case DeviceProblem::unusable:
        return "the serial device would not take the line's settings";
    }
    return "";
}

std::string device_problem_message(DeviceProblem problem, const std::string& path,
                                   const std::string& detail) {
    // With detail "No such file" this is " (No such file)"; without one it is empty, so a message
    // can append it unconditionally.
    const std::string why = detail.empty() ? "" : " (" + detail + ")";
    switch (problem) {
    case DeviceProblem::none:
        return "";
    case DeviceProblem::missing:
        return path + ": no such serial device" + why +
               ": name the modem's port with --device=PATH (zep --list shows them)";
    case DeviceProblem::not_serial:
        return path + ": not a serial device" + why;
    case DeviceProblem::pty_master:
        return path + ": the pty multiplexer, not a line: name the pty's own /dev/pts/N";
    case DeviceProblem::busy:
        // Here detail replaces the general wording instead of following it.
        return path + ": busy: " + (detail.empty() ? "another program has it open" : detail);
    case DeviceProblem::no_access:
        return path + ": permission denied: join the dialout group (sudo usermod -aG dialout " +
               "$USER), then log in again";
    case DeviceProblem::own_terminal:
        return path + ": the terminal zep runs in, not a modem's line";
    case DeviceProblem::unusable:
        return path + ": cannot be used as a line" + why;
    }
    return "";
}

} // namespace host
