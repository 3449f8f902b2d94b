#include "host/real_time_clock.h"

namespace host {

namespace {

// The PIT always has a tick due within 55 ms; this only bounds a wait on a stopped clock.
const uint64_t longest_wait_ns = 100'000'000;
// About one character at 115,200 bit/s: the output queue of a tty stays at a byte or two
// and an XOFF finds at most one character more started.
const uint64_t default_lead_ns = 90'000;
// Under six characters at 115,200 bit/s.
const uint64_t default_most_late_ns = 500'000;

} // namespace

RealTimeClock::RealTimeClock()
    : waiter_(make_waiter()), start_ns_(monotonic_ns()), lead_ns_(default_lead_ns),
      most_late_ns_(default_most_late_ns) {}

void RealTimeClock::add_watch(intptr_t id, short events, std::function<void(short)> on_ready) {
    remove_watch(id);
    if (watches_.size() < most_watches)
        watches_.push_back(Watch{id, events, 0, std::move(on_ready)});
}

void RealTimeClock::remove_watch(intptr_t id) {
    for (size_t i = 0; i < watches_.size(); i++) {
        if (watches_[i].id == id) {
            watches_.erase(watches_.begin() + static_cast<long>(i));
            return;
        }
    }
}

uint64_t RealTimeClock::now_ns() const {
    return static_cast<uint64_t>(static_cast<int64_t>(monotonic_ns() - start_ns_) + shift_ns_);
}

void RealTimeClock::catch_up(uint64_t at_ns) {
    uint64_t now = now_ns();
    if (run_ahead_ || at_ns <= now) return;
    sleep_ns(at_ns - now < lead_ns_ ? at_ns - now : lead_ns_);
}

uint64_t RealTimeClock::wait_until(uint64_t at_ns) {
    // What the program has just done (a new divisor) reaches the outside before the wait.
    if (every_turn_) every_turn_();
    uint64_t now = now_ns();
    if (run_ahead_) {
        if (at_ns > now && at_ns - now < longest_wait_ns)
            shift_ns_ += static_cast<int64_t>(at_ns - now);
        now = now_ns();
    }
    // An event due within the lead is taken at once: the clock may run that far ahead of
    // real time, which spares a sleep and a wake-up for every character on a fast line.
    uint64_t left = at_ns > now + lead_ns_ ? at_ns - now : 0;
    if (left > longest_wait_ns) left = longest_wait_ns;
    // A turn that need not sleep looks at the descriptors only if it has not lately: a
    // character or a key waits at most the lead, and a fast line costs no call per turn.
    if (left > 0 || now >= last_look_ns_ + lead_ns_) {
        if (before_look_) before_look_();
        if (left > 0) waits_++;
        look(left);
        now = now_ns();
        last_look_ns_ = now;
    }
    // Woken late (the host ran something else): the PC's time stands still for the lost
    // part rather than catching up at once, which would send a burst of characters, one
    // after another, that an XOFF which came meanwhile should have stopped.
    if (now > at_ns + most_late_ns_) {
        uint64_t lost = now - at_ns - most_late_ns_;
        shift_ns_ -= static_cast<int64_t>(lost);
        slipped_ns_ += lost;
        now -= lost;
    }
    return at_ns > now && at_ns <= now + lead_ns_ ? at_ns : now;
}

void RealTimeClock::deliver() {
    // A callback may unwatch its own descriptor (a tty that went away): take the list first.
    intptr_t ids[most_watches];
    short ready[most_watches];
    size_t count = 0;
    for (Watch& w : watches_) {
        if (!w.ready) continue;
        ids[count] = w.id;
        ready[count++] = w.ready;
        w.ready = 0;
    }
    for (size_t i = 0; i < count; i++) {
        for (Watch& w : watches_) {
            if (w.id != ids[i]) continue;
            std::function<void(short)> on_ready = w.on_ready;
            on_ready(ready[i]);
            break;
        }
    }
    if (every_turn_) every_turn_();
}

} // namespace host
