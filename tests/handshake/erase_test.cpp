// The two erase statuses after an accepted phase command: what look_for_modem
// returns, what it leaves in run_status, what it prints, and the bound on each wait.
#include <gtest/gtest.h>

#include "handshake_pc.h"

namespace handshake_test {
namespace {

constexpr uint64_t tick_ns = 54'925'494ULL;

struct EraseRow {
    const char* name;
    std::vector<uint8_t> statuses; // sent after the phase command
    uint64_t gap_ns;
    bool quiet;
    int16_t result;
    StatusCode status;
    const char* printed; // after "  Looking for modem..."
};

const EraseRow erase_rows[] = {
    {"Erased", {21, 22}, ms(300), false, 1, 22, "  Erasing *FLASH* memory\n"},
    {"ErasedQuietly", {21, 22}, ms(300), true, 1, 22, ""},
    {"ErasedJustInsideTheBound", {21, 22}, 1090 * tick_ns, true, 1, 22, ""},
    {"SwappedStatuses", {22, 21}, ms(300), false, 0, 21, "  Erasure complete!\n"},
    {"BlockEraseError", {21, 27}, ms(300), false, 0, 27, "  Erasing *FLASH* memory\n"},
    {"BadVoltage", {21, 29}, ms(300), true, 0, 29, ""},
    {"HighSecondStatus", {21, 0xE9}, ms(300), true, 0, 32, ""},
    {"AnyFirstStatus", {25, 22}, ms(300), false, 1, 22, "  ERROR(25) Modem reports bad CRC\n"},
    {"UnknownFirstStatus",
     {0x70, 22},
     ms(300),
     false,
     1,
     22,
     "  ERROR(32) Unexpected byte 0x70 from the modem\n"},
    // A 20 claims a verified download, which no erase is: the phase ends at once.
    {"TwentyAsFirstStatus", {20, 22}, ms(300), false, 0, 32, ""},
    {"TwentyAsSecondStatus", {21, 20}, ms(300), false, 0, 32, "  Erasing *FLASH* memory\n"},
    {"ZeroAsFirstStatus",
     {0, 22},
     ms(300),
     false,
     1,
     22,
     "  ERROR(32) Unexpected byte 0x00 from the modem\n"},
    {"ZeroAsSecondStatus", {21, 0}, ms(300), true, 0, 32, ""},
    // 23 is the program's go-ahead, no status of the modem's.
    {"TwentyThreeAsSecondStatus", {21, 23}, ms(300), true, 0, 32, ""},
    {"SilentAfterFirst", {21}, 0, false, 0, 13, "  Erasing *FLASH* memory\n"},
    {"SilentErase", {}, 0, false, 0, 13, ""},
    {"SecondTooLate", {21, 22}, 1100 * tick_ns, true, 0, 13, ""},
};

void PrintTo(const EraseRow& row, std::ostream* os) {
    *os << row.name;
}

class Erase : public ::testing::TestWithParam<EraseRow> {};

TEST_P(Erase, ResultStatusAndOutput) {
    const EraseRow& row = GetParam();
    HandshakePc pc(1, row.quiet ? std::vector<std::string>{"/Q"} : std::vector<std::string>{});
    PeerScript script;
    script.erase = row.statuses;
    script.erase_gap_ns = row.gap_ns;
    pc.attach_peer(script);
    pc.open_port();

    CallOutcome call = pc.look(2, 1);
    EXPECT_EQ(call.result, row.result);
    EXPECT_EQ(call.status, row.status);
    EXPECT_EQ(pc.machine.dos().stdout_host(),
              std::string("  Looking for modem...\n") + row.printed);
}

INSTANTIATE_TEST_SUITE_P(LookForModem, Erase, ::testing::ValuesIn(erase_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Each wait is 1,092 ticks from its own start: from the phase command for the
// first status, from the first status for the second.
TEST(Erase, EachWaitEndsAfter1092Ticks) {
    struct Row {
        const char* modem;
        size_t statuses_before_the_wait;
    };
    const Row rows[] = {{"fault=no_erase", 0}, {"fault=silent_erase", 1}};
    for (const Row& row : rows) {
        HandshakePc pc(1, {"/Q"});
        pc.attach_modem(row.modem);
        pc.open_port();
        CallOutcome call = pc.look(2, 1);
        EXPECT_EQ(call.result, 0) << row.modem;
        EXPECT_EQ(call.status, 13) << row.modem;

        // The identification's last byte ends the handshake; statuses follow it.
        std::vector<WireChar> in = pc.received_in(call);
        ASSERT_GE(in.size(), 6 + row.statuses_before_the_wait) << row.modem;
        const WireChar& last = in.back();
        EXPECT_EQ(in.size(), 6 + row.statuses_before_the_wait) << row.modem;
        EXPECT_EQ(ticks_between(pc.machine, last.end_ns, call.end_ns), 1092u) << row.modem;
    }
}

} // namespace
} // namespace handshake_test
