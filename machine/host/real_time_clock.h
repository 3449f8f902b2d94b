// Real time for the virtual PC (zep, zep-sim --realtime): the machine's clock follows the
// monotonic clock from the moment this is made, and its idle turns block in poll() on the
// descriptors watched (a tty, standard input) until the next event is due, so a run costs
// next to no CPU.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

#include "vpc/real_clock.h"

namespace host {

class RealTimeClock : public vpc::RealClock {
  public:
    RealTimeClock();

    // From deliver(), on_ready(revents) whenever fd shows one of events (or an error).
    void watch(int fd, short events, std::function<void(short revents)> on_ready);
    void unwatch(int fd);

    uint64_t now_ns() const;
    uint64_t waits() const { return waits_; }

    uint64_t wait_until(uint64_t at_ns) override;
    void deliver() override;

  private:
    struct Watch {
        int fd;
        short events;
        short ready;
        std::function<void(short)> on_ready;
    };
    uint64_t start_ns_;
    std::vector<Watch> watches_;
    uint64_t waits_ = 0;
};

} // namespace host
