// The identification tests: which country and platform bytes pass, which test
// wins, and how the run-wide flags carry the first handshake's verdict into the
// second.
#include <gtest/gtest.h>

#include "case_name.h"
#include "handshake_pc.h"

namespace handshake_test {
namespace {

const std::vector<uint8_t> refusal{0x51, 0x00};
std::vector<uint8_t> probe_then_command(uint8_t code, uint16_t guard) {
    std::vector<uint8_t> bytes{0x51};
    for (uint8_t b : phase_command(code, guard)) bytes.push_back(b);
    return bytes;
}

struct IdentRow {
    const char* modem;
    StatusCode result;
};

const IdentRow ident_rows[] = {
    {"country=4,platform=13", 14},
    {"country=11,platform=12", 14},
    {"country=0xE2,platform=13", 14}, // in no table, accepted on its own
    {"country=17,platform=12", 14},   // the XON byte reaches the handshake
    {"country=4,platform=13,spare=0xFF", 14},
    {"country=4,platform=13,spare=0x13", 14},
    {"country=4,platform=0x8D", 16}, // low seven bits 13, but a negative byte
    {"country=4,platform=0x8C", 16},
    {"country=0x84,platform=13", 18},
    {"country=0x91,platform=12", 18},
    {"country=5,platform=14", 16}, // platform wins over country
    {"country=5,platform=13", 18},
    {"country=4,platform=13,reserved=1", 15},
    {"country=5,platform=13,reserved=1", 18}, // country wins over reserved
    {"country=4,platform=0,reserved=0x80", 16},
};

void PrintTo(const IdentRow& row, std::ostream* os) {
    *os << row.modem;
}

class Identification : public ::testing::TestWithParam<IdentRow> {};

TEST_P(Identification, ResultAndWhatTheModemGets) {
    const IdentRow& row = GetParam();
    HandshakePc pc;
    pc.attach_modem(row.modem);
    pc.open_port();
    CallOutcome call = pc.shake(2, 1);
    EXPECT_EQ(call.result, row.result);
    EXPECT_LT(pc.return_lag_ns(call), at_once_ns);
    if (row.result == 14) {
        EXPECT_EQ(pc.bytes_after_wake(call), probe_then_command(2, loader_phase_guard));
        run_for(pc.machine, ms(20));
        ASSERT_EQ(pc.modem_record().phase_commands.size(), 1u);
        EXPECT_TRUE(pc.modem_record().phase_commands[0].accepted);
    } else {
        EXPECT_EQ(pc.bytes_after_wake(call), refusal);
        run_for(pc.machine, ms(20));
        EXPECT_TRUE(pc.modem_record().reached(modem::Milestone::refused, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Handshake, Identification, ::testing::ValuesIn(ident_rows),
                         [](const auto& info) { return zep_test::case_name(info.param.modem); });

// The phase number, not the code, picks the guard; the guard goes low byte first.
TEST(PhaseCommand, NumberPicksTheGuard) {
    struct Row {
        int16_t code, number;
        uint16_t guard;
    };
    const Row rows[] = {{2, 1, loader_phase_guard},
                        {4, 2, code_phase_guard},
                        {4, 1, loader_phase_guard},
                        {2, 2, code_phase_guard},
                        {4, 3, loader_phase_guard}};
    for (const Row& row : rows) {
        HandshakePc pc;
        pc.attach_peer(PeerScript{});
        pc.open_port();
        CallOutcome call = pc.shake(row.code, row.number);
        EXPECT_EQ(call.result, 14);
        EXPECT_EQ(pc.bytes_after_wake(call),
                  probe_then_command(static_cast<uint8_t>(row.code), row.guard))
            << row.code << "," << row.number;
    }
}

// Two handshakes in one run: the flags set by the first stay set for the second.
struct RunRow {
    const char* name;
    std::vector<uint8_t> first_ident, second_ident;
    StatusCode first, second;
};

const RunRow run_rows[] = {
    {"OutsideTablesAfterAnAcceptedOne", {4, 13, 0, 0}, {5, 14, 0, 0}, 14, 14},
    {"NegativeBytesAfterAnAcceptedOne", {0xE2, 12, 0, 0}, {0x84, 0x8D, 0, 0}, 14, 14},
    {"CountryFromARefusedOne", {4, 14, 0, 0}, {5, 13, 0, 0}, 16, 14},
    {"PlatformFromARefusedOne", {5, 13, 0, 0}, {4, 14, 0, 0}, 18, 14},
    {"CountryStillMissing", {5, 13, 0, 0}, {5, 14, 0, 0}, 18, 18},
    {"ReservedStillDecides", {4, 13, 0, 0}, {5, 14, 1, 0}, 14, 15},
    {"ShortStillFails", {4, 13, 0, 0}, {4, 13}, 14, 15},
    // A short reply is refused, but the bytes it did send are tested as usual.
    {"FlagsFromAShortOne", {4, 13}, {5, 14, 0, 0}, 15, 14},
    {"NoFlagFromUnfilledPositions", {4}, {5, 14, 0, 0}, 15, 16},
};

void PrintTo(const RunRow& row, std::ostream* os) {
    *os << row.name;
}

class SecondHandshake : public ::testing::TestWithParam<RunRow> {};

TEST_P(SecondHandshake, FlagsStaySet) {
    const RunRow& row = GetParam();
    HandshakePc pc;
    PeerScript script;
    script.ident = row.first_ident;
    script.erase = {};
    AnsweringPeer& peer = pc.attach_peer(script);
    pc.open_port();

    EXPECT_EQ(pc.shake(2, 1).result, row.first);
    run_for(pc.machine, ms(100));
    peer.script.ident = row.second_ident;
    CallOutcome second = pc.shake(4, 2);
    EXPECT_EQ(second.result, row.second);
    EXPECT_EQ(pc.bytes_after_wake(second),
              row.second == 14 ? probe_then_command(4, code_phase_guard) : refusal);
}

INSTANTIATE_TEST_SUITE_P(Handshake, SecondHandshake, ::testing::ValuesIn(run_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A short reply leaves the positions it did not fill empty, whatever the last
// handshake put there.
TEST(ShortIdentification, NoBytesFromTheHandshakeBefore) {
    HandshakePc pc;
    PeerScript script;
    script.ident = {4, 13, 0x55, 0x77};
    AnsweringPeer& peer = pc.attach_peer(script);
    pc.open_port();
    ASSERT_EQ(pc.shake(2, 1).result, 15);
    ASSERT_EQ(ident_reply.bytes[ident_spare], 0x77);

    run_for(pc.machine, ms(100));
    peer.script.ident = {11, 12};
    CallOutcome call = pc.shake(2, 1);
    EXPECT_EQ(call.result, 15);
    EXPECT_EQ(call.ticks, 180u);
    EXPECT_EQ(pc.bytes_after_wake(call), refusal);
    EXPECT_EQ(ident_reply.bytes[ident_country], 11);
    EXPECT_EQ(ident_reply.bytes[ident_platform], 12);
    EXPECT_NE(ident_reply.bytes[ident_reserved], 0x55);
    EXPECT_NE(ident_reply.bytes[ident_spare], 0x77);

    // And with no wake reply at all, not even the old reply byte is left.
    run_for(pc.machine, ms(100));
    peer.script.wake_reply = {};
    ASSERT_EQ(pc.shake(2, 1).result, 15);
    EXPECT_NE(ident_reply.bytes[ident_wake_reply], 0x3F);
    EXPECT_NE(ident_reply.bytes[ident_country], 11);
}

} // namespace
} // namespace handshake_test
