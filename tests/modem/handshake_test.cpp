/*
 * Plays the PC's side of the modem's handshake and checks each reply, its rate and its timing. The
 * order is fixed: ten wake characters set the run rate and bring 0x3F, a 0x51 probe at 19200 bit/s
 * is answered at 9600, four identity bytes follow at the run rate, and a phase command with the
 * right guard brings 21 and then 22. The later tests change one step or add faults, and check what
 * is sent and whether the modem waits for the wake sequence again. Simulated time moves on only as
 * the Harness runs, so deadlines are given as h.now() plus a span.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

class GoodHandshake : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GoodHandshake, AnswersEveryStepAtTheRightRateAndTime) {
    const uint32_t rate = GetParam();
    Harness h;
    h.send(wake_sequence, rate);
    ASSERT_EQ(h.expect(1, ms(100)), std::vector<uint8_t>{0x3F});
    EXPECT_EQ(h.received[0].rate, rate);
    EXPECT_EQ(h.record().run_rate, rate);

    h.send({0x51}, 19200);
    // Taken before the harness runs on, so now() is still the moment the probe starts and one
    // character time later is its end.
    const uint64_t probe_end = h.now() + char_ns(19200);
    ASSERT_EQ(h.expect(1, h.now() + ms(500)), std::vector<uint8_t>{0x51});
    const modem::SentByte answer = h.record().sent[1]; // a copy: more bytes follow
    EXPECT_EQ(answer.bit_rate, 9600u);
    EXPECT_GE(answer.start_ns, probe_end + ticks(2)) << "answer must wait out the drain";
    EXPECT_LT(answer.end_ns, probe_end + ticks(4));

    ASSERT_EQ(h.expect(4, h.now() + ms(200)), (std::vector<uint8_t>{4, 13, 0, 0}));
    // Entry 0 is the wake reply and 1 the probe answer, so 2 to 5 are the identity bytes. They
    // must be back at the run rate after the answer at 9600.
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(h.record().sent[i].bit_rate, rate);
    EXPECT_GT(h.record().sent[2].start_ns, answer.end_ns);

    h.send(phase_command(2, loader_guard), rate);
    ASSERT_EQ(h.expect(2, h.now() + ms(2000)), (std::vector<uint8_t>{21, 22}));
    const auto& sent = h.record().sent;
    // Entries 6 and 7 are the 21 and the 22. The gap between them is the simulated erase, so a 22
    // sent straight after the 21 fails.
    EXPECT_GE(sent[7].start_ns - sent[6].end_ns, ms(900));
    EXPECT_LT(sent[7].start_ns - sent[6].end_ns, ms(950));
    ASSERT_EQ(h.record().phase_commands.size(), 1u);
    EXPECT_TRUE(h.record().phase_commands[0].accepted);
    EXPECT_TRUE(h.record().reached(modem::Milestone::erase_done, 1));
}

INSTANTIATE_TEST_SUITE_P(EveryLineRate, GoodHandshake,
                         ::testing::Values(9600u, 19200u, 38400u, 57600u, 115200u),
                         [](const auto& info) { return std::to_string(info.param) + "_bps"; });

// Brings the modem to the point where it waits for the phase command.
void up_to_phase_command(Harness& h, uint32_t rate) {
    h.send(wake_sequence, rate);
    h.expect(1, h.now() + ms(100));
    h.send({0x51}, 19200);
    // Five are the probe answer and the four identity bytes. With fewer, the modem would not yet
    // be waiting for the command.
    ASSERT_EQ(h.expect(5, h.now() + ms(500)).size(), 5u);
}

struct CommandCase {
    const char* name;
    std::vector<uint8_t> command;
    // What the record must show for this command, which tells a refusal from a command that was
    // malformed or had a wrong guard.
    modem::Milestone milestone;
};

class PhaseCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PhaseCommand, NoEraseAndBackToWaitingForTheWakeSequence) {
    Harness h;
    up_to_phase_command(h, 57600);
    h.send(GetParam().command, 57600);
    // An accepted command would bring 21 here, so silence for three seconds shows that it was
    // turned down.
    EXPECT_TRUE(h.expect(1, h.now() + ms(3000)).empty()) << "no erase may start";
    EXPECT_TRUE(h.record().reached(GetParam().milestone, 1));
    // Waking at 38400 after a first wake at 57600 shows that the run rate is taken anew and not
    // kept from the failed attempt.
    h.send(wake_sequence, 38400);
    EXPECT_EQ(h.expect(1, h.now() + ms(100)), std::vector<uint8_t>{0x3F});
    EXPECT_EQ(h.record().run_rate, 38400u);
}

// wrong_guard differs from the right one in a single bit. guard_bytes_swapped sends the high byte
// first, where the accepted order is low byte first, so it tests something only while the guard's
// two bytes differ. The last case carries the code phase's own guard, yet is refused because the
// loader phase has not been run.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseCommand,
    ::testing::Values(CommandCase{"refusal", {0x00}, modem::Milestone::refused},
                      CommandCase{"wrong_guard", phase_command(2, loader_guard ^ 0x0100),
                                  modem::Milestone::bad_phase_command},
                      CommandCase{"guard_bytes_swapped",
                                  {2, static_cast<uint8_t>(loader_guard >> 8),
                                   static_cast<uint8_t>(loader_guard)},
                                  modem::Milestone::bad_phase_command},
                      CommandCase{"code_phase_to_resident", phase_command(4, code_guard),
                                  modem::Milestone::bad_phase_command}),
    [](const auto& info) { return std::string(info.param.name); });

struct WakeCase {
    const char* name;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> pieces; // bytes and their rate
    bool answered;
};

std::vector<uint8_t> part(size_t from, size_t to) {
    // Takes from up to but not including to, so part(0, 5) and part(5, 10) together are the whole
    // sequence.
    return std::vector<uint8_t>(wake_sequence.begin() + from, wake_sequence.begin() + to);
}

class WakeDetection : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeDetection, AnswersOnlyTenCharactersAtOneRate) {
    Harness h;
    for (const auto& [bytes, rate] : GetParam().pieces) {
        h.send(bytes, rate);
        // Lets each piece finish before the next is sent, so the pieces reach the modem one after
        // the other, each at its own rate.
        h.drain(h.now() + ms(100));
    }
    EXPECT_EQ(h.expect(1, h.now() + ms(100)).size(), GetParam().answered ? 1u : 0u);
}

// split_across_rates sends the ten right characters, but five at each rate, and must stay
// unanswered. In restarted_at_new_rate the first five must not spoil the full ten that follow.
// extra_leading_escape sends eleven characters, so the match must be able to begin at the second
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WakeDetection,
    ::testing::Values(
        WakeCase{"whole", {{wake_sequence, 57600}}, true},
        WakeCase{"split_across_rates", {{part(0, 5), 57600}, {part(5, 10), 9600}}, false},
        WakeCase{"restarted_at_new_rate", {{part(0, 5), 57600}, {wake_sequence, 115200}}, true},
        WakeCase{"after_noise", {{{0x41, 0x54, 0x0D, 0x1B}, 57600}, {wake_sequence, 57600}}, true},
        WakeCase{"extra_leading_escape", {{{0x1B}, 19200}, {wake_sequence, 19200}}, true},
        WakeCase{"unsupported_rate", {{wake_sequence, 2400}}, false},
        WakeCase{"nine_characters", {{part(0, 9), 57600}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, AtAnotherRateIsNotAProbe) {
    Harness h;
    h.send(wake_sequence, 57600);
    h.expect(1, ms(100));
    h.send({0x51}, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(1000)).empty());
    // The modem listens at 19200 bit/s at this point, so the 0x51 sent at 57600 counts as garbled
    // instead of as a probe.
    EXPECT_EQ(h.record().chars_garbled, 1u);
    h.send(wake_sequence, 57600); // back to waiting for the wake sequence
    EXPECT_EQ(h.expect(1, h.now() + ms(100)), std::vector<uint8_t>{0x3F});
}

struct FaultCase {
    const char* name;
    const char* options;
    std::vector<uint8_t> modem_bytes; // everything the modem sends to a program going on regardless
};

class HandshakeFault : public ::testing::TestWithParam<FaultCase> {};

// The PC goes through the whole handshake whatever comes back, so the table shows exactly what
// each fault changes on the line.
TEST_P(HandshakeFault, ChangesWhatTheModemSends) {
    Harness h(options_from(GetParam().options));
    h.send(wake_sequence, 57600);
    // A fixed run, not a wait for a reply, keeps the script going at the same pace when a fault
    // takes the reply away.
    h.run_for(ms(300));
    h.send({0x51}, 19200);
    h.run_for(ms(500));
    h.send(phase_command(2, loader_guard), 57600);
    h.run_for(ms(2000));
    std::vector<uint8_t> got;
    for (const LineChar& c : h.received) got.push_back(c.byte);
    EXPECT_EQ(got, GetParam().modem_bytes);
}

// Line faults count characters per direction. From the PC, 1 to 10 are the wake sequence, 11 the
// probe and 12 the phase code; from the modem, 1 is the wake reply, 2 the probe answer and 3 the
// country. Garbling flips bits: 0x3F ^ 0xA5 = 0x9A. Noise, lost and doubled characters do not
// shift the count, so in two_line_faults the 4 is lost, the 13 doubled, and character 8 is still
// the 22, sent as 22 ^ 1 = 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeFault,
    ::testing::Values(
        FaultCase{"none", "", {0x3F, 0x51, 4, 13, 0, 0, 21, 22}},
        FaultCase{"wake_reply_e4", "wake_reply=0xE4", {0xE4, 0x51, 4, 13, 0, 0, 21, 22}},
        FaultCase{"no_wake_reply", "fault=no_wake_reply", {}},
        FaultCase{"silent_after_wake", "fault=silent_after_wake", {0x3F}},
        FaultCase{"no_probe_answer", "fault=no_probe_answer", {0x3F}},
        FaultCase{"probe_answer", "fault=probe_answer:0x52", {0x3F, 0x52, 4, 13, 0, 0, 21, 22}},
        FaultCase{"no_ident", "fault=no_ident", {0x3F, 0x51, 21, 22}},
        FaultCase{"short_ident", "fault=short_ident:2", {0x3F, 0x51, 4, 13, 21, 22}},
        FaultCase{"wrong_platform", "fault=wrong_platform:14", {0x3F, 0x51, 4, 14, 0, 0, 21, 22}},
        FaultCase{"wrong_country", "fault=wrong_country:5", {0x3F, 0x51, 5, 13, 0, 0, 21, 22}},
        FaultCase{"reserved", "fault=reserved_byte:1", {0x3F, 0x51, 4, 13, 1, 0, 21, 22}},
        FaultCase{"ident_options",
                  "country=17,platform=12,spare=0x99",
                  {0x3F, 0x51, 17, 12, 0, 0x99, 21, 22}},
        FaultCase{"wake_noise",
                  "fault=wake_noise:3",
                  {0x0D, 0x0A, 0x41, 0x3F, 0x51, 4, 13, 0, 0, 21, 22}},
        FaultCase{"rx_garble_wake", "fault=rx_garble:3", {}},
        FaultCase{"rx_drop_probe", "fault=rx_drop:11", {0x3F}},
        FaultCase{"rx_garble_phase_code", "fault=rx_garble:12", {0x3F, 0x51, 4, 13, 0, 0}},
        FaultCase{"tx_garble_reply", "fault=tx_garble:1", {0x9A, 0x51, 4, 13, 0, 0, 21, 22}},
        FaultCase{"tx_drop_country", "fault=tx_drop:3", {0x3F, 0x51, 13, 0, 0, 21, 22}},
        FaultCase{"wrong_guard", "loader_guard=0x1234", {0x3F, 0x51, 4, 13, 0, 0}},
        FaultCase{"no_erase", "fault=no_erase", {0x3F, 0x51, 4, 13, 0, 0}},
        FaultCase{"silent_erase", "fault=silent_erase", {0x3F, 0x51, 4, 13, 0, 0, 21}},
        FaultCase{"erase_status", "fault=erase_status:27", {0x3F, 0x51, 4, 13, 0, 0, 21, 27}},
        FaultCase{"erase_repeat", "fault=erase_repeat", {0x3F, 0x51, 4, 13, 0, 0, 21, 22, 22}},
        FaultCase{"loader_only_fault", "fault=no_wake_reply:2", {0x3F, 0x51, 4, 13, 0, 0, 21, 22}},
        // several faults at once: each applies
        FaultCase{"two_ident_faults",
                  "fault=wrong_country:5,fault=wrong_platform:14",
                  {0x3F, 0x51, 5, 14, 0, 0, 21, 22}},
        FaultCase{"noise_then_garbled_reply",
                  "fault=wake_noise:2,fault=tx_garble:1",
                  {0x0D, 0x0A, 0x9A, 0x51, 4, 13, 0, 0, 21, 22}},
        FaultCase{"two_line_faults",
                  "fault=tx_drop:3,fault=tx_dup:4,fault=tx_garble:8:1:0x01",
                  {0x3F, 0x51, 13, 13, 0, 0, 21, 23}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandshakeFault, ProbeAnswerAtTheWrongRate) {
    Harness h(options_from("fault=probe_rate:19200"));
    h.send(wake_sequence, 57600);
    h.expect(1, ms(100));
    h.send({0x51}, 19200);
    h.expect(1, h.now() + ms(500));
    // If no answer came, the last character would be the wake reply at 57600, so this check fails
    // for a missing answer as well as for one at the usual 9600.
    EXPECT_EQ(h.received.back().rate, 19200u);
}

} // namespace
} // namespace modem_test
