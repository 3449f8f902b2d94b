// What binds the virtual clock to real time (zep, zep-sim --realtime). With one set, an
// idle turn that would jump to the next event waits for it instead, and the outside world
// (a tty, the keyboard) brings its characters in while the machine waits.
#pragma once
#include <stdint.h>

namespace vpc {

class RealClock {
  public:
    virtual ~RealClock() = default;
    // Blocks until real time reaches at_ns on the machine's clock, or sooner when something
    // from outside is ready; returns the real time reached on the machine's clock.
    virtual uint64_t wait_until(uint64_t at_ns) = 0;
    // The machine's clock now reads the time reached: hand in what has arrived.
    virtual void deliver() = 0;
};

} // namespace vpc
