// A picture of one run, as a plain SVG (no script) that reads well 1,000 pixels wide: the
// phases as bands, the payload bytes sent against time with the line's limit beside them,
// the modem's XOFF and XON as ticks, its status bytes and verdicts as marks, the final
// status in the title. Drawn from the story a report is made of.
#pragma once
#include <stdint.h>

#include <string>

#include "host/line_story.h"

namespace front {

// status and message: the run's last; run_ns: how long it took on its clock; exit_code:
// what the host ended with.
std::string timeline_svg(const host::LineStory& story, int status, const std::string& message,
                         uint64_t run_ns, int exit_code, const std::string& program);

} // namespace front
