// --report=FILE as every host program takes it: the file checked before the run, so
// that a report that cannot be written stops the run before it sends anything, and
// written whole after the run, whatever its outcome.
#pragma once
#include <string>

#include "front/run_records.h"
#include "front/run_report.h"

namespace front {

class ReportOption {
  public:
    // Before the run (path empty: no report). False, with the reason on standard error as
    // the program's usage error, when the file cannot be written; else the records keep
    // the line's story and the start time is taken.
    bool start(const std::string& program, const std::string& path, RunRecords& records);
    // After finish_run: the report written; returns exit_code. A report that could not be
    // written is said on standard error and leaves the code as it is: the flash's outcome
    // is what a script must learn.
    int finish(ReportHost host, const RunResult& result, const RunRecords& records, int exit_code);
    bool wanted() const { return !path_.empty(); }
    // --timeline=FILE.svg: the run's picture beside (or without) the report, checked and
    // written alike. Call after start.
    bool start_timeline(const std::string& path, RunRecords& records);

  private:
    std::string program_;
    std::string path_;
    std::string timeline_path_;
    std::string started_utc_;
};

} // namespace front
