// Runs one drawn campaign run and checks every invariant after it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "campaign_draw.h"

namespace campaign {

struct Outcome {
    int16_t status = 0; // the program's final status
    int exit_code = -1;
    bool lying_success = false; // exit 0 over a damaged image from a modem drawn to lie
    std::vector<std::string> violations;
    uint64_t virtual_ns = 0;
    uint32_t spurious = 0; // spurious IRQ 7s the run had
};

// Where a run that overstays its bound writes its trace, and the command that replays it.
struct Replay {
    std::string program; // this program's path, for the replay command
    std::string trace_path;
};

// A run that outlives the bound its draw allows is a hang: the run is stopped there and
// reported as a violation.
Outcome run_draw(const Draw& draw, const Replay& replay, bool trace);

// The bound on a run's virtual time that follows from the program's timers and the draw.
uint64_t time_bound_ns(const Draw& draw);

} // namespace campaign
