// The event queue of the virtual clock: ordered by time, then by the order of posting.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vpc {

enum class EventKind : uint8_t {
    // The PIT, the transmitters and the lines keep their own times (Clock's event sources).
    line_rx_extra, // a further character decoded from one sent: arg byte, arg2 framing error
    keyboard_byte, // a scan code reaches the controller: arg the code
    keyboard_load, // the controller takes its next queued byte
    callback,      // arg2: the callback's id
};

struct Event {
    uint64_t time;
    uint64_t sequence;
    EventKind kind;
    uint8_t unit;
    uint32_t arg;
    uint64_t arg2;
};

class EventQueue {
  public:
    void push(uint64_t time, EventKind kind, uint8_t unit, uint32_t arg, uint64_t arg2);
    Event pop();
    bool empty() const { return heap_.empty(); }
    uint64_t next_time() const { return next_time_; }
    size_t size() const { return heap_.size(); }
    // Counts the waiting events of one kind (a linear scan).
    size_t count(EventKind kind) const;

  private:
    std::vector<Event> heap_;
    uint64_t sequence_ = 0;
    uint64_t next_time_ = UINT64_MAX;
};

} // namespace vpc
