/*
 * Builds the exit-code part of the help text and looks up what a single code means, both from one
 * table of program codes sorted by number. The host's own codes are added around it: one merged in
 * by number, the rest appended after the program's last code in rising order, with the device and
 * station codes depending on the program.
 */
#include "host/exit_codes.h"

#include "host/device_problem.h"

#include <utility>
#include <vector>

namespace host {

namespace {

struct ExitMeaning {
    int code;
    const char* meaning;
};

// Every exit code a run of the program can end with, and what it means. A byte from
// the modem gives one of the modem's statuses (21, 24 to 29) or 32, nothing else.
const ExitMeaning program_codes[] = {
    {0, "success: both images sent whole, the modem's verdict on each 20"},
    {1, "the operator declined the download"},
    {3, "/? : the usage was shown"},
    {4, "unknown parameter in the command line"},
    {5, "/A: not a hexadecimal number"},
    {6, "/A: syntax error"},
    {7, "/B: unsupported bit rate"},
    {8, "/B: syntax error"},
    {9, "/C: unsupported COM port"},
    {10, "/C: syntax error"},
    {11, "/I: unsupported IRQ number"},
    {12, "/I: syntax error"},
    {13, "the modem is not responding"},
    {15, "the handshake failed"},
    {16, "the modem's platform does not fit"},
    {18, "the modem's target country does not fit"},
    {21, "the modem sent 21 (erasing) where the erase should have ended"},
    {24, "the modem reports a bad line checksum"},
    {25, "the modem reports a bad CRC"},
    {26, "the modem reports an inter-gap timeout"},
    {27, "the modem reports a block erase error"},
    {28, "the modem reports a write error"},
    {29, "the modem reports a bad programming voltage"},
    {30, "the program's own firmware copy is corrupted"},
    {32, "an unexpected byte from the modem (the message names it)"},
};

} // namespace

int final_exit_code(int program_code, bool clean_up_ok) {
    // A failed clean-up hides the program's code, even a 0, so a run that left the PC in a bad
    // state cannot pass for a success.
    return clean_up_ok ? program_code : exit_clean_up_failed;
}

std::string exit_code_meaning(int code) {
    // Searches the program's codes alone, so a host code such as 70 gives "".
    for (const ExitMeaning& entry : program_codes)
        if (entry.code == code) return entry.meaning;
    return "";
}

std::string exit_code_table(const std::string& program, bool opens_device) {
    const std::string own = program + ": ";
    std::string text = "exit codes:\n";
    // Pads the code to nine columns: "0" gets 8 spaces and "15" gets 7; a code of nine or more
    // characters still gets one.
    auto add = [&text](const std::string& code, const std::string& meaning) {
        text +=
            "  " + code + std::string(code.size() < 9 ? 9 - code.size() : 1, ' ') + meaning + "\n";
    };
    // The codes between the program's, each shown in its place by number.
    const std::vector<std::pair<int, std::string>> between = {
        {exit_usage, own + "a malformed option; nothing ran"},
    };
    size_t next = 0;
    for (const ExitMeaning& entry : program_codes) {
        // Both lists must rise for this merge: 2 is written when entry 3 is reached, since 2 < 3.
        // An entry of between above the last program code would not be written at all.
        for (; next < between.size() && between[next].first < entry.code; next++)
            add(std::to_string(between[next].first), between[next].second);
        add(std::to_string(entry.code), entry.meaning);
    }
    add(std::to_string(exit_clean_up_failed),
        own + "clean-up failed (a vector, the IRQ, a file, the cursor)");
    add(std::to_string(exit_output_failed),
        own + "--help, --version or a list could not be written");
    // Codes 80 to 86 fall between 74 above and 90 below, which keeps the table in order.
    if (opens_device)
        for (DeviceProblem problem : device_problems)
            add(std::to_string(device_problem_exit_code(problem)),
                own + device_problem_meaning(problem));
    if (program == "zep-station")
        add(std::to_string(exit_station_failed), own + "a port failed (the last line counts them)");
    return text;
}

} // namespace host
