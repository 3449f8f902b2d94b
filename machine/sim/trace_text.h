// One trace entry as a line of text.
#pragma once
#include <string>

#include "vpc/trace.h"

namespace sim {

std::string trace_line(const vpc::TraceEntry& entry);

} // namespace sim
