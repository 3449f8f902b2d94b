// Every way a handshake can fail, against the simulated modem: the result, the
// bytes the PC sent after the wake sequence, when the call returned and the
// divisor it left.
#include <gtest/gtest.h>

#include <functional>

#include "handshake_pc.h"

namespace handshake_test {
namespace {

enum class Sent { probe_only, probe_and_refusal, probe_and_command };
enum class Returns { at_once, after_timer, after_timer_and_drain };

struct FailureRow {
    const char* name;
    const char* modem; // modem options; nullptr: nothing on the line
    StatusCode result;
    Sent sent;
    Returns returns;
};

const FailureRow failure_rows[] = {
    {"SilentLine", nullptr, 15, Sent::probe_only, Returns::after_timer_and_drain},
    {"NoWakeReply", "fault=no_wake_reply", 15, Sent::probe_only, Returns::after_timer_and_drain},
    {"SilentAfterWakeReply", "fault=silent_after_wake", 15, Sent::probe_only, Returns::after_timer},
    {"NoProbeAnswer", "fault=no_probe_answer", 15, Sent::probe_only, Returns::after_timer},
    {"ProbeAnswered0x52", "fault=probe_answer:0x52", 15, Sent::probe_only, Returns::after_timer},
    {"ProbeAnsweredAt19200", "fault=probe_rate:19200", 15, Sent::probe_only, Returns::after_timer},
    {"PlatformRefused", "fault=wrong_platform:14", 16, Sent::probe_and_refusal, Returns::at_once},
    {"CountryRefused", "fault=wrong_country:5", 18, Sent::probe_and_refusal, Returns::at_once},
    {"ReservedNotZero", "fault=reserved_byte:1", 15, Sent::probe_and_refusal, Returns::at_once},
    {"NoIdentification", "fault=no_ident", 15, Sent::probe_and_refusal, Returns::after_timer},
    {"TwoIdentBytes", "fault=short_ident:2", 15, Sent::probe_and_refusal, Returns::after_timer},
    {"ThreeIdentBytes", "fault=short_ident:3", 15, Sent::probe_and_refusal, Returns::after_timer},
    {"Accepted", "", 14, Sent::probe_and_command, Returns::at_once},
};

std::vector<uint8_t> expected_after_wake(Sent sent) {
    switch (sent) {
    case Sent::probe_only:
        return {0x51};
    case Sent::probe_and_refusal:
        return {0x51, 0x00};
    case Sent::probe_and_command:
        break;
    }
    std::vector<uint8_t> bytes{0x51};
    for (uint8_t b : phase_command(2, loader_phase_guard)) bytes.push_back(b);
    return bytes;
}

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}

class FailureTable : public ::testing::TestWithParam<FailureRow> {};

TEST_P(FailureTable, ResultBytesTimingAndDivisor) {
    const FailureRow& row = GetParam();
    HandshakePc pc;
    if (row.modem) pc.attach_modem(row.modem);
    pc.open_port();
    const uint8_t run_divisor = PortSettings.divisor;

    CallOutcome call = pc.shake(2, 1);

    EXPECT_EQ(call.result, row.result);
    EXPECT_EQ(pc.bytes_after_wake(call), expected_after_wake(row.sent));
    // The probe alone goes out at 19,200 bit/s; the rest at the run's rate.
    std::vector<WireChar> sent = pc.sent_in(call);
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(sent[i].bit_rate, i == wake_sequence_length ? 19200u : 57600u) << "byte " << i;
    switch (row.returns) {
    case Returns::at_once:
        EXPECT_LT(pc.return_lag_ns(call), at_once_ns);
        EXPECT_LT(call.ticks, 180u);
        break;
    case Returns::after_timer:
        EXPECT_EQ(call.ticks, 180u);
        break;
    case Returns::after_timer_and_drain:
        EXPECT_EQ(call.ticks, 182u);
        break;
    }
    // A failed probe leaves the port at the probe answer's rate until it is closed.
    const uint8_t divisor = row.sent == Sent::probe_only ? 12 : run_divisor;
    EXPECT_EQ(call.divisor_after, divisor);
    EXPECT_EQ(pc.machine.uart(modem_port)->divisor(), divisor);
}

INSTANTIATE_TEST_SUITE_P(Handshake, FailureTable, ::testing::ValuesIn(failure_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// look_for_modem ends the step with the handshake's own result and never waits
// for an erase that no phase command asked for.
TEST(LookForModem, KeepsTheHandshakeResultAndStops) {
    for (const FailureRow& row : failure_rows) {
        if (row.result == 14) continue;
        HandshakePc pc(1, {"/Q"});
        if (row.modem) pc.attach_modem(row.modem);
        pc.open_port();
        CallOutcome call = pc.look(2, 1);
        EXPECT_EQ(call.result, 0) << row.name;
        EXPECT_EQ(call.status, row.result) << row.name;
        EXPECT_LE(call.ticks, 182u) << row.name;
        EXPECT_EQ(pc.machine.dos().stdout_host(), "  Looking for modem...\n") << row.name;
    }
}

// Once the probe's answer is wrong nothing more is read: the identification that
// follows within the 180 ticks goes unread.
TEST(Probe, WrongAnswerIgnoresTheIdentificationAfterIt) {
    HandshakePc pc;
    pc.attach_modem("country=11,platform=12,fault=probe_answer:0x52");
    pc.open_port();
    CallOutcome call = pc.shake(2, 1);
    ASSERT_EQ(call.result, 15);
    EXPECT_GE(pc.received_in(call).size(), 6u) << "the modem sent its identification";
    EXPECT_EQ(ident_reply.bytes[ident_wake_reply], 0x3F);
    for (uint8_t i = ident_country; i < ident_reply_length; i++)
        EXPECT_EQ(ident_reply.bytes[i], 0) << "position " << int(i);
}

// The probe's answer counts only while the handshake's 180 ticks run: the same answer and
// identification two ticks before they run out are accepted; an answer that completes
// while the tick that ends them is being served, or after it, is refused as a failed probe
// (no refusal byte, the port left at the answer's rate).
TEST(Probe, AnAnswerAfterTheTimerRanOutIsRefused) {
    constexpr uint64_t tick_ns = 54'925'494ULL;
    constexpr uint64_t answer_frame_ns = 10 * 1'000'000'000ULL / 9600;
    enum class When { two_ticks_before, with_the_last_tick, after_it };
    for (When when : {When::two_ticks_before, When::with_the_last_tick, When::after_it}) {
        SCOPED_TRACE(static_cast<int>(when));
        HandshakePc pc;
        pc.open_port();
        vpc::Machine& m = pc.machine;
        const uint64_t start = m.now_ns();
        // The wake reply comes so late that the probe's wait ends the 180 ticks.
        m.schedule(start + 174 * tick_ns, [&m] { m.peer_send(modem_port, 0x3F, 57600); });
        const uint16_t seen_at = when == When::two_ticks_before ? 2
                                 : when == When::after_it       ? 0
                                                                : 1;
        std::function<void()> watch = [&m, &watch, seen_at, when] {
            if (response_timer != seen_at) {
                m.clock().schedule_watch(m.now_ns() + 50'000, watch);
                return;
            }
            if (when == When::with_the_last_tick) {
                // Its stop bit ends 1 µs into the tick that runs the timer out, while the
                // BIOS's share of that interrupt still runs.
                const double tick = 65536.0 * 1e9 / 1193182.0;
                const uint64_t next_tick =
                    static_cast<uint64_t>((static_cast<uint64_t>(m.now_ns() / tick) + 1) * tick);
                m.schedule(next_tick + 1000 - answer_frame_ns,
                           [&m] { m.peer_send(modem_port, 0x51, 9600); });
                return;
            }
            m.peer_send(modem_port, 0x51, 9600);
            m.schedule(m.now_ns() + ms(3), [&m] {
                for (uint8_t b : good_ident) m.peer_send(modem_port, b, 57600);
            });
        };
        m.clock().schedule_watch(start + 175 * tick_ns, watch);
        CallOutcome call = pc.shake(2, 1);
        const std::vector<uint8_t> after_wake = pc.bytes_after_wake(call);
        if (when == When::two_ticks_before) {
            EXPECT_EQ(call.result, 14);
            EXPECT_EQ(after_wake.size(), 4u) << "the probe and the phase command";
        } else {
            EXPECT_EQ(call.result, 15);
            EXPECT_EQ(call.divisor_after, 12);
            EXPECT_EQ(after_wake, std::vector<uint8_t>{0x51});
        }
        EXPECT_LE(call.end_ns - start, 180 * tick_ns);
    }
}

// Other bytes before the wake reply are skipped, whichever reply byte ends the wait.
TEST(WakeReply, NoiseBeforeItChangesNothing) {
    struct Row {
        const char* modem;
        uint8_t reply;
    };
    const Row rows[] = {{"", 0x3F},
                        {"wake_reply=0xE4,fault=wake_noise:5", 0xE4},
                        {"wake_reply=0xE3,fault=wake_noise:8", 0xE3}};
    std::vector<uint8_t> clean_bytes;
    for (const Row& row : rows) {
        HandshakePc pc;
        pc.attach_modem(row.modem);
        pc.open_port();
        CallOutcome call = pc.shake(2, 1);
        EXPECT_EQ(call.result, 14) << row.modem;
        EXPECT_EQ(ident_reply.bytes[ident_wake_reply], row.reply) << row.modem;
        EXPECT_EQ(ident_reply.bytes[ident_country], 4) << row.modem;
        EXPECT_EQ(ident_reply.bytes[ident_platform], 13) << row.modem;
        std::vector<uint8_t> after = pc.bytes_after_wake(call);
        if (clean_bytes.empty()) clean_bytes = after;
        EXPECT_EQ(after, clean_bytes) << row.modem;
        EXPECT_LT(pc.return_lag_ns(call), at_once_ns) << row.modem;
    }
}

} // namespace
} // namespace handshake_test
