// The real-time clock's host part on POSIX: the monotonic clock, nanosleep, and ppoll() on
// the watched descriptors.
#include <poll.h>
#include <time.h>

#include "host/real_time_clock.h"

namespace host {

// Empty because the calls here keep no state between waits: make_waiter() hands back null and the
// destructor has nothing to free.
struct RealTimeClock::Waiter {};

RealTimeClock::Waiter* RealTimeClock::make_waiter() {
    return nullptr;
}

RealTimeClock::~RealTimeClock() = default;

uint64_t RealTimeClock::monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<uint64_t>(now.tv_nsec);
}

void RealTimeClock::sleep_ns(uint64_t ns) {
    // nanosleep() refuses a nanosecond part of a second or more, hence the split: 2'500'000'000 ns
    // becomes 2 s and 500'000'000 ns.
    timespec pause = {static_cast<time_t>(ns / 1'000'000'000ULL),
                      static_cast<long>(ns % 1'000'000'000ULL)};
    nanosleep(&pause, nullptr);
}

void RealTimeClock::look(uint64_t timeout_ns) {
    pollfd fds[most_watches];
    for (size_t i = 0; i < watches_.size(); i++)
        fds[i] = pollfd{static_cast<int>(watches_[i].id), watches_[i].events, 0};
    timespec timeout = {static_cast<time_t>(timeout_ns / 1'000'000'000ULL),
                        static_cast<long>(timeout_ns % 1'000'000'000ULL)};
    int ready = ppoll(fds, watches_.size(), &timeout, nullptr);
    // A timeout (0) or an error (-1, as when a signal interrupts the wait) clears every ready, so
    // none survives from an earlier look.
    for (size_t i = 0; i < watches_.size(); i++) watches_[i].ready = ready > 0 ? fds[i].revents : 0;
}

} // namespace host
