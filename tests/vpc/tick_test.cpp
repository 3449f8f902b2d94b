// The PIT tick and the BIOS timer interrupt.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

int user_ticks = 0;
void counting_user_tick() {
    user_ticks++;
}

// n ticks take n * 65536 / 1193182 seconds.
uint64_t ticks_ns(uint64_t n) {
    // Multiplying first keeps the rounding under one nanosecond, and the product fits 64 bits up
    // to n = 281474.
    return n * 65536ull * 1000000000ull / 1193182ull;
}

TEST(Tick, NTicksInNTimesTheBiosPeriod) {
    for (uint64_t n : {1ull, 18ull, 1000ull, 20000ull}) {
        vpc::Machine machine;
        machine.bind();
        // The counter is a global shared by the loop's machines, so each round starts it from
        // zero.
        user_ticks = 0;
        vector_set(0x1C, counting_user_tick);
        run_for(machine, ticks_ns(n) - 10000); // 10 us before the n-th tick
        EXPECT_EQ(machine.bios().ticks(), n - 1) << n;
        // Goes from 10 us before the n-th tick to 10 us after it, so exactly one tick may fall in
        // between.
        run_for(machine, 20000);
        EXPECT_EQ(machine.bios().ticks(), n) << n;
        EXPECT_EQ(user_ticks, static_cast<int>(n)) << "INT 1C once per tick";
        EXPECT_EQ(machine.pic().isr(), 0) << "EOI sent";
    }
}

TEST(Tick, HeldBackTicksAreNotLost) {
    vpc::MachineConfig config;
    config.max_hold_windows = 7;
    config.seed = 99;
    vpc::Machine machine(config);
    machine.bind();
    run_for(machine, ticks_ns(100) + 10000);
    EXPECT_EQ(machine.bios().ticks(), 100u);
}

} // namespace
