// What a run tells about itself: the machine's faults, whether the program got stuck, the
// trace (off by default: the program's port accesses, vector swaps, interrupts taken and the
// line's characters both ways) and an observer of the line's characters.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "vpc/trace.h"

namespace vpc {

// One character that a UART sent or received, for a host that watches the line.
struct LineEvent {
    uint16_t uart;     // the UART's base
    bool from_pc;      // sent by the UART; else received by it
    uint8_t byte;      // as sent, or as the UART received it
    uint32_t bit_rate; // the UART's own rate at that moment
    uint64_t time_ns;  // when the character's last bit was on the line
};

class Diagnostics {
  public:
    void fault(const std::string& what);
    const std::vector<std::string>& faults() const { return faults_; }
    // The program waits for what can never come: a fault, once. on_key: what it waits for is
    // a key (a host whose input has ended says so in its own words).
    void set_stuck(const std::string& why, bool on_key = false);
    bool stuck() const { return stuck_; }
    bool stuck_on_key() const { return stuck_on_key_; }
    const std::string& stuck_why() const { return stuck_why_; }

    bool tracing() const { return tracing_; }
    void set_tracing(bool on);
    // Called when tracing is turned on or off.
    void on_tracing_change(std::function<void()> listener) {
        tracing_listener_ = std::move(listener);
    }
    void record(const TraceEntry& entry) {
        if (!tracing_) return;
        if (trace_sink_)
            trace_sink_(entry);
        else
            trace_.push_back(entry);
    }
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // Trace entries go to the sink as they happen instead of being kept.
    void set_trace_sink(std::function<void(const TraceEntry&)> sink) {
        trace_sink_ = std::move(sink);
    }

    void set_line_observer(std::function<void(const LineEvent&)> observer) {
        line_observer_ = std::move(observer);
    }
    bool observing_line() const { return static_cast<bool>(line_observer_); }
    void observe_line(const LineEvent& event) {
        if (line_observer_) line_observer_(event);
    }

  private:
    bool tracing_ = false;
    std::function<void()> tracing_listener_;
    std::vector<TraceEntry> trace_;
    std::function<void(const TraceEntry&)> trace_sink_;
    std::function<void(const LineEvent&)> line_observer_;
    bool stuck_ = false;
    bool stuck_on_key_ = false;
    std::string stuck_why_;
    std::vector<std::string> faults_;
};

} // namespace vpc
