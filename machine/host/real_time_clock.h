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

    // Called on every idle turn, before the wait and after what has arrived is handed in.
    void every_turn(std::function<void()> call) { every_turn_ = std::move(call); }
    // Called before each look at the descriptors (and so before every wait that sleeps):
    // what is held back for one call goes out now, before anything that came can act.
    void before_look(std::function<void()> call) { before_look_ = std::move(call); }
    // How far the machine's clock may run ahead of real time: an event due within it is
    // taken at once. About one character at 115,200 bit/s unless set.
    void set_lead_ns(uint64_t lead_ns) { lead_ns_ = lead_ns; }
    // From now on no wait blocks: the clock runs ahead to each next event, so the program's
    // timers run out at once (a run that is asked to end goes through its own failure path).
    void run_ahead() { run_ahead_ = true; }
    bool running_ahead() const { return run_ahead_; }

    uint64_t now_ns() const;
    // Sleeps until real time has caught up with at_ns on the machine's clock (at most the
    // lead): what the machine did before at_ns has then happened outside too.
    void catch_up(uint64_t at_ns);
    uint64_t waits() const { return waits_; }
    // Real time the machine lost because the host did not let it run.
    uint64_t slipped_ns() const { return slipped_ns_; }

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
    uint64_t last_look_ns_ = 0;
    std::function<void()> every_turn_;
    std::function<void()> before_look_;
    uint64_t lead_ns_;
    bool run_ahead_ = false;
    // The clock's reading less real time since the start: raised by running ahead, lowered
    // when the host kept the process from running (the PC's time stood still meanwhile).
    int64_t shift_ns_ = 0;
    uint64_t slipped_ns_ = 0;
};

} // namespace host
