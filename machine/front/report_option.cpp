/*
 * Carries the report and timeline paths across a run. Both are tested for writing beforehand and
 * turned into files afterwards from the run's result and the recorded line story. The start calls
 * also switch the story on, so they must come before the records are attached to the machine.
 */
#include "front/report_option.h"

#include <cstdio>

#include "front/timeline_svg.h"
#include "front/utc_time.h"
#include "front/whole_file.h"
#include "host/command_line.h"
#include "host/printable.h"

namespace front {

namespace {

// A file that cannot be written is a usage error, said before anything runs.
bool writable(const std::string& program, const char* option, const std::string& path) {
    std::string problem = check_whole_file_writable(path);
    if (problem.empty()) return true;
    host::report_usage_error(program, std::string(option) + ": cannot write " + problem, "--help");
    return false;
}

// Writes text whole to path; what stopped it, if anything, is said on standard error.
void write_or_say(const std::string& program, const char* option, const std::string& path,
                  const std::string& text, int exit_code) {
    std::string problem = write_whole_file(path, text);
    if (problem.empty()) return;
    fprintf(stderr, "%s: %s: writing %s failed: %s; the run ended with exit code %d\n",
            program.c_str(), option, host::printable(path).c_str(),
            host::printable(problem).c_str(), exit_code);
}

} // namespace

bool ReportOption::start(const std::string& program, const std::string& path, RunRecords& records) {
    program_ = program;
    path_ = path;
    // Taken even without a report path, and before the run, since finish can only read the end
    // time itself.
    started_utc_ = utc_now();
    if (path_.empty()) return true;
    if (!writable(program, "--report", path_)) return false;
    records.enable_story();
    return true;
}

bool ReportOption::start_timeline(const std::string& path, RunRecords& records) {
    timeline_path_ = path;
    if (path.empty()) return true;
    // Uses the program name kept by start, which is why start has to be called first.
    if (!writable(program_, "--timeline", path)) return false;
    records.enable_story();
    return true;
}

int ReportOption::finish(ReportHost host, const RunResult& result, const RunRecords& records,
                         int exit_code) {
    // An error here means the run never began, so there is nothing to describe and both files are
    // left unwritten.
    if (!result.error.empty()) return exit_code;
    host.program = program_;
    host.started_utc = started_utc_;
    host.ended_utc = utc_now();
    if (!path_.empty())
        write_or_say(program_, "--report", path_,
                     report_document(host, result, records.story(), exit_code), exit_code);
    if (!timeline_path_.empty()) {
        // The drawing function takes a reference, so an empty story stands in when the records
        // hold none.
        const host::LineStory none;
        const host::LineStory* story = records.story() ? records.story() : &none;
        write_or_say(program_, "--timeline", timeline_path_,
                     timeline_svg(*story, result.program_end.status,
                                  final_message(result.program_end), result.virtual_ns, exit_code,
                                  program_),
                     exit_code);
    }
    return exit_code;
}

} // namespace front
