// The count of the PIT's channel 0 as a program reads it back: latched, low byte then high,
// stepping by 2 from 65536 at each tick's edge and again halfway to the next.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

const double clocks_per_ns = 1193182.0 / 1e9;

uint64_t ticks_ns(uint64_t n) {
    return n * 65536ull * 1000000000ull / 1193182ull;
}

uint16_t latch_and_read() {
    io_write(0x43, 0x00);
    const uint8_t low = io_read(0x40);
    const uint8_t high = io_read(0x40);
    return static_cast<uint16_t>(high << 8 | low);
}

// The clocks since the count was last at 65536 (read as 0).
int since_reload(uint16_t count) {
    return static_cast<uint16_t>(0u - count) / 2;
}

TEST(TimerCount, StepsByTwoFromEachTickAndFromHalfway) {
    vpc::MachineConfig config;
    config.io_cost_ns = 0; // the latch then falls on the moment asked for
    config.max_hold_windows = 0;
    const uint64_t half_ns = ticks_ns(1) / 2;
    // Offsets from the 40th tick: just after it, within the first half, around the reload
    // halfway, within the second half, just before the next tick.
    for (uint64_t offset :
         std::initializer_list<uint64_t>{2000, 5000000, half_ns - 3000, half_ns + 3000,
                                         half_ns + 20000000, ticks_ns(1) - 3000}) {
        vpc::Machine machine(config);
        machine.bind();
        vector_set(0x1C, [] {});
        vpc::run_for(machine, ticks_ns(40) + offset);
        const uint64_t into_half = offset >= half_ns ? offset - half_ns : offset;
        const int expected = static_cast<int>(into_half * clocks_per_ns);
        EXPECT_LE(std::abs(since_reload(latch_and_read()) - expected), 2) << offset;
    }
}

TEST(TimerCount, ALatchHoldsItsCountUntilBothBytesAreRead) {
    vpc::Machine machine;
    machine.bind();
    vpc::run_for(machine, 1000000);
    io_write(0x43, 0x00);
    vpc::run_for(machine, 3000000); // 3 ms on: some 7,000 steps later
    io_write(0x43, 0x00);           // ignored: a count is already latched
    const uint8_t low = io_read(0x40);
    vpc::run_for(machine, 3000000);
    const uint8_t high = io_read(0x40);
    const int latched = since_reload(static_cast<uint16_t>(high << 8 | low));
    EXPECT_NEAR(latched, 1000000 * clocks_per_ns, 4) << "the count of the first latch";
    // Both bytes read: the next latch takes the count of its own moment.
    EXPECT_NEAR(since_reload(latch_and_read()), 7000000 * clocks_per_ns, 8);
}

TEST(TimerCount, AnythingButALatchIsAMachineFault) {
    for (uint16_t port : {0x40, 0x43}) {
        vpc::Machine machine;
        machine.bind();
        io_write(0x43, 0x00); // the latch command is allowed
        (void)io_read(0x40);
        (void)io_read(0x40);
        EXPECT_TRUE(machine.faults().empty());
        io_write(port, 0x36); // mode 3 again, or a count: reprogramming
        ASSERT_EQ(machine.faults().size(), 1u) << port;
    }
}

} // namespace
