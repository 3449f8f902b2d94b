// Virtual time and what is due at a time. Devices with times of their own (the PIT, each
// transmitter, each line) are event sources the clock asks for their next time; everything
// else (keys, callbacks) goes through a queue ordered by (time, posting order). When a source
// or an event is due, its time is the clock's while it runs, so that line timing does not
// drift with CPU costs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <set>

#include "vpc/events.h"

namespace vpc {

// A device with a time of its own.
class TimedSource {
  public:
    // When it next has something to do, or UINT64_MAX.
    virtual uint64_t next_time() const = 0;
    // That time has come: now_ns() reads it.
    virtual void run() = 0;

  protected:
    ~TimedSource() = default;
};

// What takes the queued events of a kind.
class EventTarget {
  public:
    virtual void on_event(const Event& event) = 0;

  protected:
    ~EventTarget() = default;
};

class Clock {
  public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    uint64_t now_ns() const { return now_; }
    // The earliest time at which anything is due.
    uint64_t next_time() const { return next_time_; }
    // Time passes (the CPU's cost of what it did); what falls due meanwhile runs at its time.
    void advance(uint64_t ns) {
        now_ += ns;
        if (now_ >= next_time_) run_due_events();
    }
    // Straight to at_ns, which must come before next_time(): nothing falls due on the way.
    void jump_to(uint64_t at_ns) { now_ = at_ns; }
    // Everything due by now runs, in time order; at equal times the tick source first, then
    // the sources in the order they were added, then the queue in its posting order.
    void run_due_events();

    // --- event sources
    // The PIT's channel 0: it always has a next time.
    void set_tick_source(TimedSource* source);
    // Returns the source's number (up to 64 sources).
    uint8_t add_source(TimedSource* source);
    // The source has a next time (again): at.
    void source_busy(uint8_t source, uint64_t at) {
        busy_ |= 1ull << source;
        note_event(at);
    }
    // Something is due at `at`: the clock stops there.
    void note_event(uint64_t at) {
        if (at < next_time_) next_time_ = at;
    }

    // --- the queue
    void post(uint64_t at, EventKind kind, uint8_t unit, uint32_t arg, uint64_t arg2 = 0) {
        if (at < now_) at = now_;
        queue_.push(at, kind, unit, arg, arg2);
        note_event(at);
    }
    void set_target(EventKind kind, EventTarget* target);
    size_t queued(EventKind kind) const { return queue_.count(kind); }
    // Runs callback at virtual time at_ns (or now, if that has passed).
    uint64_t schedule(uint64_t at_ns, std::function<void()> callback);
    // A callback that only looks on: it is not taken for something that could bring a key.
    uint64_t schedule_watch(uint64_t at_ns, std::function<void()> callback);
    void cancel(uint64_t id);
    // Some scheduled callback is not a watch.
    bool callback_waiting() const { return callbacks_.size() > watches_.size(); }

  private:
    void dispatch(const Event& event);

    uint64_t now_ = 0;
    uint64_t next_time_ = UINT64_MAX;
    TimedSource* tick_source_ = nullptr;
    TimedSource* sources_[64] = {};
    uint8_t source_count_ = 0;
    // The sources that may have a time of their own; the others are not looked at. A bit is
    // cleared when its source is found without one.
    uint64_t busy_ = 0;
    EventQueue queue_;
    EventTarget* targets_[4] = {};

    std::map<uint64_t, std::function<void()>> callbacks_;
    std::set<uint64_t> watches_;
    uint64_t next_callback_ = 1;
};

} // namespace vpc
