// The final lines the program shows, from the one table, and a test for them.
#pragma once
#include <string>

#include "status_lines.h"

namespace download {

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace download
