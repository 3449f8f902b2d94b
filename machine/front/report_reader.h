// A report read back (zep-report): what a picture of the run is drawn from.
#pragma once
#include <string>

#include "front/json_reader.h"
#include "front/run_program.h"
#include "host/line_story.h"

namespace front {

struct ReadReport {
    std::string program;
    host::LineStory story;
    ProgramEnd end;
    uint64_t run_ns = 0;
    int exit_code = 0;
};

// From a parsed document; false with the reason when it is not a report of this format.
bool read_report(const JsonValue& document, ReadReport& report, std::string& error);

} // namespace front
