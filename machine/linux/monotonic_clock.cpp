/*
 * Reads CLOCK_MONOTONIC as one nanosecond count, which setting the wall clock does not move.
 */
#include "linux/monotonic_clock.h"

#include <time.h>

namespace linuxhost {

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<uint64_t>(now.tv_nsec);
}

} // namespace linuxhost
