/*
 * Keeps virtual time and runs what falls due, in time order, from the tick source, the numbered
 * sources and the queue. Scheduled callbacks sit in a map under an id, and the queue holds only
 * that id. After a cancel next_time_ may be earlier than anything left to do; run_due_events then
 * just works it out again.
 */
#include "vpc/clock.h"

namespace vpc {

void Clock::set_tick_source(TimedSource* source) {
    tick_source_ = source;
    note_event(source->next_time());
}

uint8_t Clock::add_source(TimedSource* source) {
    sources_[source_count_] = source;
    return source_count_++;
}

void Clock::set_target(EventKind kind, EventTarget* target) {
    targets_[static_cast<size_t>(kind)] = target;
}

void Clock::run_due_events() {
    const uint64_t reached = now_;
    for (;;) {
        TimedSource* due = tick_source_;
        uint64_t best = tick_source_ ? tick_source_->next_time() : UINT64_MAX;
        // Goes through the set bits from the lowest up; as only an earlier time replaces the best,
        // the lower number wins a tie.
        for (uint64_t busy = busy_; busy != 0; busy &= busy - 1) {
            const int bit = __builtin_ctzll(busy);
            const uint64_t at = sources_[bit]->next_time();
            if (at == UINT64_MAX) {
                busy_ &= ~(1ull << bit);
                continue;
            }
            if (at < best) {
                best = at;
                due = sources_[bit];
            }
        }
        const uint64_t queued = queue_.next_time();
        if (queued < best) {
            best = queued;
            due = nullptr;
        }
        if (best > reached) {
            next_time_ = best;
            break;
        }
        now_ = best;
        if (due)
            due->run();
        else
            dispatch(queue_.pop());
    }
    // Each event ran at its own time, so the clock is put back to where it had got.
    now_ = reached;
}

void Clock::dispatch(const Event& event) {
    if (event.kind != EventKind::callback) {
        targets_[static_cast<size_t>(event.kind)]->on_event(event);
        return;
    }
    auto found = callbacks_.find(event.arg2);
    if (found == callbacks_.end()) return; // cancelled
    // Taken out before the call, so that the callback may schedule or cancel freely and no longer
    // counts as waiting.
    std::function<void()> callback = std::move(found->second);
    callbacks_.erase(found);
    watches_.erase(event.arg2);
    callback();
}

uint64_t Clock::schedule(uint64_t at_ns, std::function<void()> callback) {
    uint64_t id = next_callback_++;
    callbacks_[id] = std::move(callback);
    post(at_ns, EventKind::callback, 0, 0, id);
    return id;
}

uint64_t Clock::schedule_watch(uint64_t at_ns, std::function<void()> callback) {
    uint64_t id = schedule(at_ns, std::move(callback));
    watches_.insert(id);
    return id;
}

void Clock::cancel(uint64_t id) {
    callbacks_.erase(id);
    watches_.erase(id);
}

} // namespace vpc
