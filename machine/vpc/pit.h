// The PIT's channel 0 at the BIOS rate (1,193,182 / 65,536 Hz): each tick raises IRQ 0.
#pragma once
#include <stdint.h>

#include "vpc/clock.h"
#include "vpc/pic.h"

namespace vpc {

class Pit final : public TimedSource {
  public:
    explicit Pit(Pic& pic) : pic_(pic), next_(tick_time(1)) {}

    // The n-th tick, exactly: n * 65536 / 1193182 seconds, rounded down to a nanosecond.
    static uint64_t tick_time(uint64_t n);
    uint64_t next_time() const override { return next_; }
    void run() override {
        pic_.raise(0);
        next_ = tick_time(++ticks_);
    }

  private:
    Pic& pic_;
    uint64_t ticks_ = 1; // the tick that next_ is the time of
    uint64_t next_;
};

} // namespace vpc
