// The PIT's channel 0 as the BIOS leaves it: mode 3 with a count of 65536, at 1,193,182 Hz.
// Each tick (1,193,182 / 65,536 Hz) raises IRQ 0. The program may read the count back
// (counter latch command at 0x43, then low and high byte at 0x40); the count follows the
// virtual clock from the machine's start, 65536 (read as 0) at each tick's edge, stepping
// down by 2 per clock and reloading halfway to the next tick. Any other write reprograms the
// timer, which a program must leave as it found it: a machine fault.
#pragma once
#include <stdint.h>

#include <string>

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

    // Channel 0's count at a moment.
    static uint16_t count_at(uint64_t ns);
    uint8_t read(uint16_t port, uint64_t ns);
    // "" for a write the program may make (a latch of channel 0); else what it did.
    std::string write(uint16_t port, uint8_t value, uint64_t ns);

  private:
    Pic& pic_;
    uint64_t ticks_ = 1; // the tick that next_ is the time of
    uint64_t next_;
    bool latched_ = false; // a latched count waits to be read; a second latch is ignored
    uint16_t latch_ = 0;
    bool high_next_ = false; // the read order's flip-flop: low byte first
};

} // namespace vpc
