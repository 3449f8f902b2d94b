// The tick countdowns under the hook that port_open installs.
#include "driver_fixture.h"
#include "vpc_driver.h"

namespace {

// One period of the PC timer: 65536 counts at 1193182 Hz, about 54.925 ms, with the fraction of a
// nanosecond dropped. Multiplying before dividing keeps the precision in integer arithmetic.
uint64_t tick_period() {
    return 65536ull * 1000000000ull / 1193182ull;
}

int chained_calls = 0;
TickTimer seen_by_chained = 0;
// Samples response_timer at the moment of the chain, so a test can tell whether the decrement had
// already happened.
void chained_tick() {
    chained_calls++;
    seen_by_chained = response_timer;
}

class Timers : public DriverTest {
  protected:
    Timers() : DriverTest(quiet()) {
        // The counter is a global and outlives a test in the same process.
        chained_calls = 0;
        vector_set(0x1C, chained_tick); // the system's handler that tick_isr must chain to
        port_open();
    }
    static vpc::MachineConfig quiet() { return vpc::MachineConfig(); }
    // Returns the virtual time until the timer reads zero, or 0 at once if it already does. The
    // tick interrupt changes the timer, hence volatile.
    uint64_t wait_for_zero(volatile TickTimer& timer) {
        uint64_t start = machine.now_ns();
        while (timer != 0) cpu_idle();
        return machine.now_ns() - start;
    }
};

TEST_F(Timers, CountOfNExpiresWithinNMinusOneToNPeriods) {
    struct Case {
        TickTimer count;
        double phase; // where in a tick period the count is stored
    };
    for (Case c : {Case{1, 0.1}, Case{1, 0.9}, Case{2, 0.5}, Case{18, 0.01}, Case{180, 0.99}}) {
        SCOPED_TRACE(testing::Message() << c.count << " at " << c.phase);
        // The tick number is multiplied out before the division, so rounding does not add up over
        // many ticks. A count of 180 stored at phase 0.99 gets its first decrement 0.01 period
        // later and expires after 179.01 periods.
        uint64_t next_tick = (machine.bios().ticks() + 1) * 65536ull * 1000000000ull / 1193182ull;
        run_for(machine,
                next_tick - machine.now_ns() + static_cast<uint64_t>(c.phase * tick_period()));
        uint32_t ticks_before = machine.bios().ticks();
        response_timer = c.count;
        uint64_t waited = wait_for_zero(response_timer);
        EXPECT_GT(waited, (c.count - 1) * tick_period());
        EXPECT_LE(waited, c.count * tick_period() + 20000);
        EXPECT_EQ(machine.bios().ticks() - ticks_before, c.count);
    }
}

TEST_F(Timers, ZeroStaysZero) {
    delay_timer = 0;
    run_for(machine, 5 * tick_period());
    EXPECT_EQ(delay_timer, 0);
    // Proves that ticks did arrive, so the zero above was put to the test.
    EXPECT_GE(chained_calls, 5);
}

TEST_F(Timers, ChainedHandlerRunsOncePerTickAfterTheDecrements) {
    uint32_t ticks_before = machine.bios().ticks();
    int calls_before = chained_calls;
    response_timer = 100;
    // The extra microsecond covers the rounding in tick_period, so the run ends just after a tick.
    run_for(machine, tick_period() + 1000);
    EXPECT_EQ(seen_by_chained, 99) << "decremented before the chain";
    run_for(machine, 9 * tick_period());
    EXPECT_EQ(chained_calls - calls_before,
              static_cast<int>(machine.bios().ticks() - ticks_before));
    EXPECT_EQ(machine.bios().ticks() - ticks_before, 10u);
}

TEST_F(Timers, TimersAreIndependentAndRestartable) {
    // Half a period in, the checks fall midway between ticks and a run of three periods holds
    // three ticks: 5 becomes 2 and 7 becomes 4.
    run_for(machine, tick_period() / 2);
    response_timer = 3;
    delay_timer = 5;
    idle_timer = 7;
    run_for(machine, 3 * tick_period());
    EXPECT_EQ(response_timer, 0);
    EXPECT_EQ(delay_timer, 2);
    EXPECT_EQ(idle_timer, 4);
    delay_timer = 10; // restart while running
    run_for(machine, 9 * tick_period());
    EXPECT_EQ(delay_timer, 1);
    EXPECT_EQ(idle_timer, 0);
    run_for(machine, tick_period());
    EXPECT_EQ(delay_timer, 0);
}

TEST_F(Timers, NothingCountsAfterPortClose) {
    port_close();
    idle_timer = 4;
    run_for(machine, 10 * tick_period());
    EXPECT_EQ(idle_timer, 4);
    EXPECT_EQ(machine.vector(0x1C), chained_tick);
}

} // namespace
