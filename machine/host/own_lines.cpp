/*
 * Each line goes to one process-wide function object while it is set, else to standard error with
 * a line end and a flush.
 */
#include "host/own_lines.h"

#include <cstdio>

namespace host {

namespace {
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> taker;
    return taker;
}
} // namespace

void say(const std::string& line) {
    if (sink()) {
        sink()(line);
        return;
    }
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

void set_own_line_sink(std::function<void(const std::string&)> taker) {
    sink() = std::move(taker);
}

} // namespace host
