// The same handshakes under many interleavings: each seed holds due interrupts
// back by its own pattern, and the outcome must not move.
#include <gtest/gtest.h>

#include "case_name.h"
#include "handshake_pc.h"
#include "replay.h"

namespace handshake_test {
namespace {

// Repeats look_for_modem(2, 1) for seeds 1 to 50, each on a new virtual PC, and holds every run to
// the same row of expected values.
constexpr uint64_t seeds = 50;

struct SeedRow {
    const char* modem;
    int16_t result; // of look_for_modem(2, 1)
    StatusCode status;
    // 4 is the probe and a three-byte phase command, 2 the probe and the refusal byte, 1 the probe
    // alone.
    size_t bytes_after_wake; // 0x51 and what followed it
    // An upper bound below 180, the exact count from 180 up.
    uint32_t max_ticks;
};

const SeedRow seed_rows[] = {
    {"erase_ms=200", 1, 22, 4, 60},
    {"wake_reply=0xE4,erase_ms=200,fault=wake_noise:4", 1, 22, 4, 60},
    {"fault=wrong_platform:14", 0, 16, 2, 60},
    {"fault=short_ident:3", 0, 15, 2, 180},
    {"fault=probe_answer:0x52", 0, 15, 1, 180},
    {"fault=no_wake_reply", 0, 15, 1, 182},
};

void PrintTo(const SeedRow& row, std::ostream* os) {
    *os << row.modem;
}

class Interleavings : public ::testing::TestWithParam<SeedRow> {};

TEST_P(Interleavings, SameOutcomeForEverySeed) {
    const SeedRow& row = GetParam();
    for (uint64_t seed = 1; seed <= seeds; seed++) {
        HandshakePc pc(seed, {"/Q"});
        pc.attach_modem(row.modem);
        pc.open_port();
        CallOutcome call = pc.look(2, 1);
        const std::string replay = replay::note(seed);
        EXPECT_EQ(call.result, row.result) << replay;
        EXPECT_EQ(call.status, row.status) << replay;
        std::vector<uint8_t> after = pc.bytes_after_wake(call);
        EXPECT_EQ(after.size(), row.bytes_after_wake) << replay;
        if (!after.empty()) {
            EXPECT_EQ(after[0], 0x51) << replay;
        }
        // A handshake that fails by running out its timer takes 180 ticks, or 182 with the drain,
        // under any seed. The other outcomes end when the modem's bytes arrive, so they only get a
        // ceiling.
        if (row.max_ticks >= 180) {
            EXPECT_EQ(call.ticks, row.max_ticks) << replay;
        } else {
            EXPECT_LE(call.ticks, row.max_ticks) << replay;
        }
        // Ends at the first failing seed, so the report carries one replay note instead of up to
        // fifty.
        if (::testing::Test::HasFailure()) return;
    }
}

// The modem options contain characters such as = and : that gtest does not allow in a test name.
INSTANTIATE_TEST_SUITE_P(Handshake, Interleavings, ::testing::ValuesIn(seed_rows),
                         [](const auto& info) { return zep_test::case_name(info.param.modem); });

} // namespace
} // namespace handshake_test
