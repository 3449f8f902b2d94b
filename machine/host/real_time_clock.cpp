#include "host/real_time_clock.h"

#include <poll.h>
#include <time.h>

namespace host {

namespace {

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<uint64_t>(now.tv_nsec);
}

// The PIT always has a tick due within 55 ms; this only bounds a wait on a stopped clock.
const uint64_t longest_wait_ns = 100'000'000;
const size_t most_watches = 8;
// Under two characters at 115,200 bit/s, so the output queue of a tty stays at one or two.
const uint64_t lead_ns = 150'000;

} // namespace

RealTimeClock::RealTimeClock() : start_ns_(monotonic_ns()) {}

void RealTimeClock::watch(int fd, short events, std::function<void(short)> on_ready) {
    unwatch(fd);
    if (watches_.size() < most_watches)
        watches_.push_back(Watch{fd, events, 0, std::move(on_ready)});
}

void RealTimeClock::unwatch(int fd) {
    for (size_t i = 0; i < watches_.size(); i++) {
        if (watches_[i].fd == fd) {
            watches_.erase(watches_.begin() + static_cast<long>(i));
            return;
        }
    }
}

uint64_t RealTimeClock::now_ns() const {
    return monotonic_ns() - start_ns_;
}

uint64_t RealTimeClock::wait_until(uint64_t at_ns) {
    uint64_t now = now_ns();
    // An event due within the lead is taken at once: the clock may run that far ahead of
    // real time, which spares a sleep and a wake-up for every character on a fast line.
    uint64_t left = at_ns > now + lead_ns ? at_ns - now : 0;
    if (left > longest_wait_ns) left = longest_wait_ns;
    pollfd fds[most_watches];
    for (size_t i = 0; i < watches_.size(); i++)
        fds[i] = pollfd{watches_[i].fd, watches_[i].events, 0};
    timespec timeout = {static_cast<time_t>(left / 1'000'000'000ULL),
                        static_cast<long>(left % 1'000'000'000ULL)};
    waits_++;
    int ready = ppoll(fds, watches_.size(), &timeout, nullptr);
    for (size_t i = 0; i < watches_.size(); i++) watches_[i].ready = ready > 0 ? fds[i].revents : 0;
    now = now_ns();
    return at_ns > now && at_ns <= now + lead_ns ? at_ns : now;
}

void RealTimeClock::deliver() {
    // A callback may unwatch its own descriptor (a tty that went away): take the list first.
    int fds[most_watches];
    short ready[most_watches];
    size_t count = 0;
    for (Watch& w : watches_) {
        if (!w.ready) continue;
        fds[count] = w.fd;
        ready[count++] = w.ready;
        w.ready = 0;
    }
    for (size_t i = 0; i < count; i++) {
        for (Watch& w : watches_) {
            if (w.fd != fds[i]) continue;
            std::function<void(short)> on_ready = w.on_ready;
            on_ready(ready[i]);
            break;
        }
    }
}

} // namespace host
