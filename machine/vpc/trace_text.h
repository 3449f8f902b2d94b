// One trace entry as a line of text.
#pragma once
#include <string>

#include "vpc/trace.h"

namespace vpc {

std::string trace_line(const TraceEntry& entry);

} // namespace vpc
