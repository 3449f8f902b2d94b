// When a UART's transmitter waits for a real device's output queue (TIOCOUTQ on a tty,
// cbOutQue on a COM port): a device drains its queue at its own line's pace, and every byte
// queued is one more that leaves after an XOFF.
#pragma once
#include <stdint.h>

namespace host {

// Decides, from the queue's depth when the UART would start a character, whether it starts
// or when to look again: soon while the queue drains, less and less often while it stands
// still, and a queue that has not moved for stall_ns is a device that takes no more.
class QueueHold {
  public:
    // A character starts while at most this many wait before it: with it, two.
    static const uint32_t most_before_start = 1;
    // A USB adapter's queue holds a transfer on its way to the chip besides: as much as the
    // line sends in transfer_ns, never more than most_in_flight (every byte queued may follow
    // an XOFF). Only a queue beyond that is a device that falls behind its line.
    static const uint64_t transfer_ns = 2'000'000;
    static const uint32_t most_in_flight = 16;
    static uint32_t in_flight(uint64_t frame_ns);
    static const uint64_t longest_look_ns = 10'000'000; // a stuck queue: 100 looks a second
    static const uint64_t stall_ns = 2'000'000'000;

    // 0: start now; else the time to ask again. frame_ns: one character at the tty's speed.
    uint64_t hold_until(uint64_t now_ns, uint32_t queued, uint64_t frame_ns);
    bool stalled() const { return stalled_; }
    uint32_t most_queued() const { return most_queued_; }
    uint64_t holds() const { return holds_; }

  private:
    bool holding_ = false;
    uint32_t last_depth_ = 0;
    uint64_t moved_ns_ = 0; // when the queue last shrank (or the hold began)
    uint64_t look_ns_ = 0;  // the wait between looks at a queue that stands still
    bool stalled_ = false;
    uint32_t most_queued_ = 0;
    uint64_t holds_ = 0;
};

} // namespace host
