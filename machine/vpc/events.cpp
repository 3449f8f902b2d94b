/*
 * A binary min-heap in a plain vector; push and pop both refresh the cached time of the front
 * event, so next_time() needs no look at the heap.
 */
#include "vpc/events.h"

#include <algorithm>

namespace vpc {

namespace {
// std heap functions keep the largest first: "later" compares as larger.
bool later(const Event& a, const Event& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.sequence > b.sequence;
}
} // namespace

void EventQueue::push(uint64_t time, EventKind kind, uint8_t unit, uint32_t arg, uint64_t arg2) {
    heap_.push_back(Event{time, sequence_++, kind, unit, arg, arg2});
    std::push_heap(heap_.begin(), heap_.end(), later);
    next_time_ = heap_.front().time;
}

Event EventQueue::pop() {
    // Moves the earliest event to the back of the vector, where it can be removed cheaply. The
    // queue must not be empty.
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Event event = heap_.back();
    heap_.pop_back();
    next_time_ = heap_.empty() ? UINT64_MAX : heap_.front().time;
    return event;
}

size_t EventQueue::count(EventKind kind) const {
    return static_cast<size_t>(std::count_if(heap_.begin(), heap_.end(),
                                             [kind](const Event& e) { return e.kind == kind; }));
}

} // namespace vpc
