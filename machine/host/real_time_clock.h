// Real time for the virtual PC (zep, zep-sim --realtime): the machine's clock follows the
// monotonic clock from the moment this is made, and its idle turns block on what is watched
// (a line, standard input: descriptors in poll() on POSIX, handles on Windows) until the next
// event is due, so a run costs next to no CPU.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

#include "vpc/real_clock.h"

namespace host {

class RealTimeClock : public vpc::RealClock {
  public:
    RealTimeClock();
    ~RealTimeClock() override;
    RealTimeClock(const RealTimeClock&) = delete;
    RealTimeClock& operator=(const RealTimeClock&) = delete;

#ifdef _WIN32
    // From deliver(), on_ready(1) whenever handle is signalled.
    void watch(void* handle, std::function<void(short)> on_ready) {
        add_watch(reinterpret_cast<intptr_t>(handle), 0, std::move(on_ready));
    }
    void unwatch(void* handle) {
        remove_watch(reinterpret_cast<intptr_t>(handle));
    }
#else
    // From deliver(), on_ready(revents) whenever fd shows one of events (or an error).
    void watch(int fd, short events, std::function<void(short revents)> on_ready) {
        add_watch(fd, events, std::move(on_ready));
    }
    void unwatch(int fd) {
        remove_watch(fd);
    }
#endif

    // Called on every idle turn, before the wait and after what has arrived is handed in.
    void every_turn(std::function<void()> call) {
        every_turn_ = std::move(call);
    }
    // Called before each look at the descriptors (and so before every wait that sleeps):
    // what is held back for one call goes out now, before anything that came can act.
    void before_look(std::function<void()> call) {
        before_look_ = std::move(call);
    }
    // How far the machine's clock may run ahead of real time: an event due within it is
    // taken at once. About one character at 115,200 bit/s unless set.
    void set_lead_ns(uint64_t lead_ns) {
        lead_ns_ = lead_ns;
    }
    // How late a wake may come before the PC's time stands still for the rest of it: under
    // six characters at 115,200 bit/s unless set. A host whose timers wake a millisecond
    // late as a rule (Wine's) allows more, or every sleep would cost the line time.
    void set_most_late_ns(uint64_t most_late_ns) {
        most_late_ns_ = most_late_ns;
    }
    // From now on no wait blocks: the clock runs ahead to each next event, so the program's
    // timers run out at once (a run that is asked to end goes through its own failure path).
    void run_ahead() {
        run_ahead_ = true;
    }
    bool running_ahead() const {
        return run_ahead_;
    }

    uint64_t now_ns() const;
    // Sleeps until real time has caught up with at_ns on the machine's clock (at most the
    // lead): what the machine did before at_ns has then happened outside too.
    void catch_up(uint64_t at_ns);
    uint64_t waits() const {
        return waits_;
    }
    // Real time the machine lost because the host did not let it run.
    uint64_t slipped_ns() const {
        return slipped_ns_;
    }

    uint64_t wait_until(uint64_t at_ns) override;
    void deliver() override;

  private:
    // A descriptor (POSIX) or a handle (Windows).
    struct Watch {
        intptr_t id;
        short events;
        short ready;
        std::function<void(short)> on_ready;
    };
    static const size_t most_watches = 8;
    struct Waiter;

    void add_watch(intptr_t id, short events, std::function<void(short)> on_ready);
    void remove_watch(intptr_t id);
    // The host's part: its monotonic clock, a sleep, and a wait of up to timeout_ns on the
    // watches, which sets each one's ready.
    static Waiter* make_waiter();
    static uint64_t monotonic_ns();
    void sleep_ns(uint64_t ns);
    void look(uint64_t timeout_ns);

    Waiter* waiter_;
    uint64_t start_ns_;
    std::vector<Watch> watches_;
    uint64_t waits_ = 0;
    uint64_t last_look_ns_ = 0;
    std::function<void()> every_turn_;
    std::function<void()> before_look_;
    uint64_t lead_ns_;
    uint64_t most_late_ns_;
    bool run_ahead_ = false;
    // The clock's reading less real time since the start: raised by running ahead, lowered
    // when the host kept the process from running (the PC's time stood still meanwhile).
    int64_t shift_ns_ = 0;
    uint64_t slipped_ns_ = 0;
};

} // namespace host
