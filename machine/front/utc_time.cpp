/*
 * Reads the system clock once and builds both the whole seconds and the milliseconds of the UTC
 * text from that one reading.
 */
#include "front/utc_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace front {

std::string utc_now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    long millis =
        static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // C++'s remainder keeps the sign, so a count of -250 gives -250 and becomes 750 here.
    if (millis < 0) millis += 1000;
    std::tm parts{};
    // gmtime's buffer is shared; copy it at once.
    const std::tm* found = std::gmtime(&seconds);
    if (found) parts = *found;
    char text[40];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
             parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

} // namespace front
