// What zep-station shows: at a terminal, a row per port redrawn in place; elsewhere, a line
// per port at each milestone. Plain text in, plain text out, so that both can be tested.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "linux/station_port.h"

namespace linuxhost {

struct ImageSizes {
    uint32_t loader = 0;
    uint32_t code = 0;
};

// One row for port, width columns at most: device, phase, a bar, bytes per second, and
// once it has ended its status.
std::string port_row(const StationPort& port, const ImageSizes& sizes, int width);

// A port's outcome in a word: "ok", "stopped" (before flashing, as asked) or "failed".
const char* port_outcome(const StationPort& port);

// The station's last line: every port's outcome counted.
std::string station_verdict(const std::vector<StationPort>& ports);

} // namespace linuxhost
