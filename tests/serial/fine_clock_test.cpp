// The fine clock: exact between readings less than half a tick apart, never ahead of the time
// between two readings however far apart they are.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "serial/fine_clock.h"

namespace {

const double clocks_per_ns = 1193182.0 / 1e9;
const double half_tick_clocks = 32768;

class FineClockTest : public DriverTest {};

TEST_F(FineClockTest, ExactWhileReadOftenAndNeverAheadAcrossALongGap) {
    FineTime last = fine_clock_now();
    uint64_t last_ns = machine.now_ns();
    // Gaps in ms: short ones, one just under half a tick, and three past it.
    const struct {
        uint64_t gap_ms;
        bool exact;
    } steps[] = {{1, true},   {10, true},  {27, true},   {5, true},
                 {30, false}, {50, false}, {200, false}, {3, true}};
    for (const auto& step : steps) {
        vpc::run_for(machine, step.gap_ms * 1000000);
        const FineTime now = fine_clock_now();
        const uint64_t now_ns = machine.now_ns();
        const double elapsed = static_cast<double>(now_ns - last_ns) * clocks_per_ns;
        const double measured = fine_elapsed(last, now);
        EXPECT_LE(measured, elapsed + 2) << step.gap_ms << " ms";
        if (step.exact)
            EXPECT_NEAR(measured, elapsed, 3) << step.gap_ms << " ms";
        else // a whole number of half ticks is lost, never gained
            EXPECT_NEAR(elapsed - measured,
                        half_tick_clocks * static_cast<int>((elapsed + 3) / half_tick_clocks), 3)
                << step.gap_ms << " ms";
        last = now;
        last_ns = now_ns;
    }
}

TEST(FineClock, ACharacterInClocksIsRoundedUp) {
    const struct {
        uint8_t divisor;
        uint16_t clocks;
    } rows[] = {{1, 104}, {2, 208}, {12, 1243}, {255, 26412}};
    for (const auto& row : rows) {
        PortSettings.divisor = row.divisor;
        EXPECT_EQ(fine_clocks_per_character(), row.clocks) << int(row.divisor);
    }
    port_settings_init();
}

} // namespace
