// The report of one run: one JSON document (docs/report.schema.json) that says what the
// program carried, where it ran, what went over the line phase by phase, and how the
// run ended. Any host builds it (zep, zep-sim, several ports at once); it makes no
// system call of its own.
//
//   front::RunRecords records;            // the run's records, the report's story included
//   records.enable_story();
//   ... run_program(config) with records.attach(machine, port) in before_run ...
//   int code = front::finish_run(program, result, records);
//   front::ReportHost host{program, device, ...};
//   std::string text = front::report_document(host, result, records.story(), code);
//   std::string error = front::write_whole_file(path, text);
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "front/run_program.h"
#include "host/line_story.h"

namespace front {

// What the host knows of a run that the run itself does not.
struct ReportHost {
    std::string program;                // "zep", "zep-sim"
    std::string device;                 // the tty's path, or what the simulation wires
    bool virtual_clock = false;         // times are the simulation's, not the wall clock's
    bool identify_only = false;         // an --identify run: nothing is written to the modem
    std::vector<std::string> arguments; // the program's switches
    std::string started_utc;            // utc_now() before the run and after it
    std::string ended_utc;
    std::string ended_by; // the signal that asked the run to end, or ""
};

// The message report_status shows for the run's last status, without its line ends.
std::string final_message(const ProgramEnd& end);

// The document; story is null when the line was not watched (a run that never got to it).
std::string report_document(const ReportHost& host, const RunResult& result,
                            const host::LineStory* story, int exit_code);

} // namespace front
