// The same download under many interleavings of interrupts: one outcome.
#include <gtest/gtest.h>

#include <string>

#include "download_run.h"
#include "replay.h"

namespace download {
namespace {

const uint64_t seeds_per_group = 25;

class Interleavings : public testing::TestWithParam<uint64_t> {
  protected:
    // Only the seed and the modem options vary between calls, so with equal options a differing
    // result comes from the seed alone.
    static sim::SimResult run(uint64_t seed, const std::string& options) {
        sim::SimConfig config = config_for({"/Q"}, options);
        config.files["nvx.cfg"] = "ATZ\n";
        config.seed = seed;
        config.max_hold_windows = 8;
        return sim::run_sim(config);
    }
};

TEST_P(Interleavings, GiveOneOutcome) {
    // Odd groups run with default modem options, even ones, 0 included, with the fault.
    const std::string options = GetParam() % 2 ? "" : "fault=xoff_hold:300:150000:2";
    const sim::SimResult reference = run(1, options);
    // These two checks stop the group early: without them, runs that all failed alike would still
    // match the reference and pass.
    ASSERT_EQ(reference.exit_code, 0);
    ASSERT_EQ(reference.modem.code.raw, code_stream());
    for (uint64_t s = 0; s < seeds_per_group; s++) {
        // Groups get adjoining ranges that never overlap: group 3 with s = 4 gives 1000 + 75 + 4 =
        // 1079, and the reference's seed 1 stays outside them all.
        const uint64_t seed = 1000 + GetParam() * seeds_per_group + s;
        const sim::SimResult r = run(seed, options);
        const std::string replay = replay::note(seed, options);
        EXPECT_EQ(r.exit_code, reference.exit_code) << replay;
        EXPECT_EQ(r.output_raw, reference.output_raw) << replay;
        EXPECT_EQ(r.modem.loader.raw, reference.modem.loader.raw) << replay;
        EXPECT_EQ(r.modem.code.raw, reference.modem.code.raw) << replay;
        EXPECT_EQ(r.modem.config_lines, reference.modem.config_lines) << replay;
        EXPECT_TRUE(r.clean_up.ok()) << replay << ": " << clean_up_failures(r);
    }
}

// Eight groups of 25 seeds, so CTest can spread them over the cores.
INSTANTIATE_TEST_SUITE_P(Seeds, Interleavings, testing::Range<uint64_t>(0, 8),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

} // namespace
} // namespace download
