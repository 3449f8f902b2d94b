// A run whose clean-up fails ends with zep-sim's own exit code, whatever the
// program's: here IRQ 5's vector is swapped behind the program's back in the
// middle of a download it then completes.
#include <gtest/gtest.h>

#include "host/exit_codes.h"
#include "sim/sim_run.h"

namespace {

void stray_irq5_handler() {}

TEST(CleanUpExit, ASuccessfulRunThatLeavesAVectorWrongExitsWithTheCleanUpCode) {
    sim::SimConfig config;
    config.arguments = {"/Q"};
    config.before_run = [](vpc::Machine& machine) {
        machine.schedule(30'000'000'000ull,
                         [&machine] { machine.cpu().vector_set(0x0D, stray_irq5_handler); });
    };
    sim::SimResult result = sim::run_sim(config);
    ASSERT_TRUE(result.error.empty());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.clean_up.ok());
    EXPECT_EQ(host::final_exit_code(result.exit_code, result.clean_up.ok()),
              host::exit_clean_up_failed);
}

TEST(CleanUpExit, ACleanRunKeepsTheProgramsCode) {
    sim::SimConfig config;
    config.arguments = {"/Q"};
    sim::SimResult result = sim::run_sim(config);
    EXPECT_TRUE(result.clean_up.ok());
    EXPECT_EQ(host::final_exit_code(result.exit_code, result.clean_up.ok()), 0);
}

} // namespace
