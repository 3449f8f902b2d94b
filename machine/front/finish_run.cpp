#include "front/finish_run.h"

#include <cstdio>

#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/host_file.h"
#include "host/printable.h"
#include "host/standard_output.h"
#include "status/run_state.h"

namespace front {

namespace {

// Where a path the program's DOS looked at lies, in words a user can find it by.
std::string shown_path(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return host::printable(host::absolute_directory(directory) + "/" + name);
}

// The program says nothing when a file is missing or unreadable (DOS only
// gives it a failed call); the user learns here where DOS looked and why.
void report_file_problems(const char* program, const vpc::Dos& dos) {
    for (const vpc::Dos::FileProblem& p : dos.file_problems()) {
        int code = static_cast<int>(p.error);
        if (!p.on_read && p.error == vpc::DosError::file_not_found) {
            std::string path = shown_path(p.path);
            fprintf(stderr, "%s: DOS found no file %s in %s\n", program,
                    host::printable(p.name).c_str(), path.substr(0, path.rfind('/')).c_str());
        } else {
            fprintf(stderr, "%s: DOS could not %s %s: %s (DOS error %d)\n", program,
                    p.on_read ? "read" : "open", shown_path(p.path).c_str(),
                    host::printable(p.reason).c_str(), code);
        }
    }
}

// Said when the program's own report may not have been seen: the outcome in the table's words.
std::string outcome(int code) {
    std::string meaning = host::exit_code_meaning(code);
    if (code == status_unexpected_byte) {
        char byte[16];
        snprintf(byte, sizeof byte, " 0x%02X", static_cast<unsigned>(modem_status_byte));
        meaning = std::string("an unexpected byte from the modem,") + byte;
    }
    return "exit code " + std::to_string(code) + (meaning.empty() ? "" : ": " + meaning);
}

} // namespace

int finish_run(const std::string& program, const RunResult& result, RunRecords& records,
               bool input_ended) {
    if (!result.error.empty())
        return host::report_usage_error(program, result.error, result.error_see);
    const char* name = program.c_str();
    bool records_written = records.finish(result.virtual_ns);
    if (!records_written)
        fprintf(stderr, "%s: --trace: writing %s failed: %s\n", name,
                host::printable(records.trace_path()).c_str(), records.error().c_str());
    report_file_problems(name, result.machine->dos());
    for (const std::string& failure : result.clean_up.failures)
        fprintf(stderr, "%s: clean-up: %s\n", name, failure.c_str());
    const vpc::Machine& machine = *result.machine;
    bool said_input_ended = false;
    for (const std::string& fault : machine.faults()) {
        if (input_ended && machine.stuck_on_key() && !said_input_ended &&
            fault == machine.stuck_why()) {
            said_input_ended = true;
            fprintf(stderr,
                    "%s: standard input ended where the program waited for a key; "
                    "it was answered %c\n",
                    name, static_cast<char>(machine.config().stuck_key));
        } else {
            fprintf(stderr, "%s: machine: %s\n", name, fault.c_str());
        }
    }
    int code = host::final_exit_code(result.exit_code, result.clean_up.ok());
    // Lost output does not change the exit code: a script must still learn whether the
    // modem was flashed. What the program said is given here instead.
    std::string lost;
    if (!host::standard_output_ok(lost))
        fprintf(stderr, "%s: standard output could not be written: %s; the program ended with %s\n",
                name, lost.c_str(), outcome(result.exit_code).c_str());
    if (code != result.exit_code)
        fprintf(stderr, "%s: exit %d in place of the program's %d (see %s --help)\n", name, code,
                result.exit_code, name);
    return code;
}

} // namespace front
