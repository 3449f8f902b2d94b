#include "front/report_option.h"

#include <cstdio>

#include "front/utc_time.h"
#include "front/whole_file.h"
#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/printable.h"

namespace front {

bool ReportOption::start(const std::string& program, const std::string& path, RunRecords& records) {
    program_ = program;
    path_ = path;
    if (path_.empty()) return true;
    std::string problem = check_whole_file_writable(path_);
    if (!problem.empty()) {
        host::report_usage_error(program, "--report: cannot write " + problem, "--help");
        return false;
    }
    records.enable_story();
    started_utc_ = utc_now();
    return true;
}

int ReportOption::finish(ReportHost host, const RunResult& result, const RunRecords& records,
                         int exit_code) {
    if (path_.empty() || !result.error.empty()) return exit_code;
    host.program = program_;
    host.started_utc = started_utc_;
    host.ended_utc = utc_now();
    std::string problem =
        write_whole_file(path_, report_document(host, result, records.story(), exit_code));
    if (problem.empty()) return exit_code;
    fprintf(stderr, "%s: --report: writing %s failed: %s; the run ended with exit code %d\n",
            program_.c_str(), host::printable(path_).c_str(), host::printable(problem).c_str(),
            exit_code);
    return exit_code;
}

} // namespace front
