/*
 * Reads and waits on the one monotonic clock.
 */
#include "linux/line_time.h"

#include <errno.h>
#include <time.h>

#include "linux/monotonic_clock.h"

namespace linuxhost {

uint64_t MonotonicLineTime::now_ns() {
    return monotonic_ns();
}

void MonotonicLineTime::sleep_until(uint64_t at_ns) {
    timespec at = {static_cast<time_t>(at_ns / 1'000'000'000ULL),
                   static_cast<long>(at_ns % 1'000'000'000ULL)};
    // The deadline is absolute, so waiting again after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace linuxhost
