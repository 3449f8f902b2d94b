// The line's faults on their own: which character of which direction each one strikes, from
// which start, and what becomes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/line_faults.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace {

using modem::LineDirection;
using modem::Milestone;

constexpr LineDirection to_modem = LineDirection::to_modem;
constexpr LineDirection to_pc = LineDirection::to_pc;
constexpr uint64_t ms = 1'000'000;

std::vector<modem::LineFault> line_faults(const std::string& options) {
    modem::ModemOptions o;
    std::string error;
    EXPECT_TRUE(modem::parse_modem_options(options, o, error)) << error;
    std::vector<modem::LineFault> out;
    for (const modem::Fault& f : o.faults) {
        modem::LineFault line_fault;
        EXPECT_TRUE(modem::line_fault_of(f, line_fault)) << options;
        out.push_back(line_fault);
    }
    return out;
}

// One character offered to the line, and what must come out.
struct Step {
    Milestone reached; // given to the line before the character (none_yet: nothing)
    uint8_t phase;
    LineDirection direction;
    uint64_t end_ns;
    uint8_t byte;
    uint8_t want_byte;
    uint8_t want_copies;
    uint32_t want_noise;
    uint32_t want_rate;
    uint32_t want_storm = 0;
    bool want_restart = false;
};

constexpr Milestone none_yet = Milestone::wake_heard; // not a start of anything

struct LineCase {
    const char* name;
    const char* options;
    std::vector<Step> steps;
};

class LineFaultCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFaultCase, StrikesTheCharacterItNames) {
    modem::LineFaults line(line_faults(GetParam().options), 0);
    int i = 0;
    for (const Step& s : GetParam().steps) {
        line.milestone({s.reached, s.phase, s.end_ns});
        const modem::LineOutcome out = line.pass(s.direction, s.byte, 57600, s.end_ns);
        EXPECT_EQ(out.byte, s.want_byte) << "step " << i;
        EXPECT_EQ(out.copies, s.want_copies) << "step " << i;
        EXPECT_EQ(out.noise, s.want_noise) << "step " << i;
        EXPECT_EQ(out.bit_rate, s.want_rate) << "step " << i;
        EXPECT_EQ(out.storm, s.want_storm) << "step " << i;
        EXPECT_EQ(out.restart, s.want_restart) << "step " << i;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFaultCase,
    ::testing::Values(
        // each direction has its own count
        LineCase{"directions_count_apart",
                 "fault=rx_drop:2,fault=tx_garble:1",
                 {{none_yet, 1, to_modem, 1 * ms, 0x1B, 0x1B, 1, 0, 57600},
                  {none_yet, 1, to_pc, 2 * ms, 0x3F, 0x9A, 1, 0, 57600},
                  {none_yet, 1, to_modem, 3 * ms, 0x1B, 0x1B, 0, 0, 57600},
                  {none_yet, 1, to_modem, 4 * ms, 0x1B, 0x1B, 1, 0, 57600},
                  {none_yet, 1, to_pc, 5 * ms, 0x51, 0x51, 1, 0, 57600}}},
        // a phase-2 fault counts from the loader's start, a phase-1 fault ends there
        LineCase{"phases_start_their_count",
                 "fault=rx_dup:3:2,fault=rx_drop:3:1",
                 {{none_yet, 1, to_modem, 1 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 2, 2, 1, 0, 57600},
                  {Milestone::loader_running, 2, to_modem, 3 * ms, 3, 3, 1, 0, 57600},
                  {none_yet, 2, to_modem, 4 * ms, 4, 4, 1, 0, 57600},
                  {none_yet, 2, to_modem, 5 * ms, 5, 5, 2, 0, 57600},
                  {none_yet, 2, to_modem, 6 * ms, 6, 6, 1, 0, 57600}}},
        // the configuration commands are a phase of their own
        LineCase{"configuration_phase",
                 "fault=tx_rate:19200:1:3",
                 {{none_yet, 2, to_pc, 1 * ms, 20, 20, 1, 0, 57600},
                  {Milestone::config_mode, 3, to_pc, 2 * ms, 'A', 'A', 1, 0, 19200},
                  {none_yet, 3, to_pc, 3 * ms, 'T', 'T', 1, 0, 57600}}},
        // a payload fault counts from the payload's start, not the phase's
        LineCase{"payload_start",
                 "fault=payload_garble:2",
                 {{none_yet, 1, to_modem, 1 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 2, 2, 1, 0, 57600},
                  {Milestone::payload_started, 1, to_modem, 3 * ms, ':', ':', 1, 0, 57600},
                  {none_yet, 1, to_modem, 4 * ms, '1', '1' ^ 0xA5, 1, 0, 57600},
                  {none_yet, 1, to_modem, 5 * ms, '0', '0', 1, 0, 57600}}},
        // a moment in ms: the first character that ends that long after the start, once
        LineCase{"moment_in_ms",
                 "fault=tx_drop:10ms:2",
                 {{Milestone::loader_running, 2, to_pc, 100 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 2, to_pc, 109 * ms, 2, 2, 1, 0, 57600},
                  {none_yet, 2, to_pc, 110 * ms, 3, 3, 0, 0, 57600},
                  {none_yet, 2, to_pc, 111 * ms, 4, 4, 1, 0, 57600}}},
        // several faults on one character all apply; a lost one stays lost
        LineCase{"together_on_one_character",
                 "fault=wake_noise:2,fault=tx_dup:1,fault=tx_garble:1:1:0x01,fault=rx_dup:1,"
                 "fault=rx_drop:1",
                 {{none_yet, 1, to_pc, 1 * ms, 0x3F, 0x3E, 2, 2, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 0x1B, 0x1B, 0, 0, 57600}}},
        // silence takes its direction for good, past the end of its phase
        LineCase{"silence_lasts_to_the_end",
                 "fault=tx_silence:2",
                 {{none_yet, 1, to_pc, 1 * ms, 0x3F, 0x3F, 1, 0, 57600},
                  {none_yet, 1, to_pc, 2 * ms, 0x51, 0x51, 0, 0, 57600},
                  {none_yet, 1, to_modem, 3 * ms, 0x02, 0x02, 1, 0, 57600},
                  {Milestone::loader_running, 2, to_pc, 4 * ms, 0x3F, 0x3F, 0, 0, 57600},
                  {Milestone::config_mode, 3, to_pc, 5 * ms, 'O', 'O', 0, 0, 57600}}},
        LineCase{"silence_from_a_moment",
                 "fault=rx_silence:10ms:2",
                 {{Milestone::loader_running, 2, to_modem, 100 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 2, to_modem, 110 * ms, 2, 2, 0, 0, 57600},
                  {none_yet, 2, to_pc, 111 * ms, 3, 3, 1, 0, 57600},
                  {none_yet, 2, to_modem, 900 * ms, 4, 4, 0, 0, 57600}}},
        // nothing of a silenced character gets through, not the noise before it
        LineCase{"silence_takes_the_noise_too",
                 "fault=tx_silence:1,fault=wake_noise:2",
                 {{none_yet, 1, to_pc, 1 * ms, 0x3F, 0x3F, 0, 0, 57600}}},
        LineCase{"storm_before_a_character",
                 "fault=xoff_storm:6:2",
                 {{none_yet, 1, to_pc, 1 * ms, 0x3F, 0x3F, 1, 0, 57600, 0},
                  {none_yet, 1, to_pc, 2 * ms, 0x51, 0x51, 1, 0, 57600, 6},
                  {none_yet, 1, to_pc, 3 * ms, 0x04, 0x04, 1, 0, 57600, 0}}},
        LineCase{"restart_as_a_character_arrives",
                 "fault=modem_restart:2:2",
                 {{Milestone::loader_running, 2, to_modem, 1 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 2, to_pc, 2 * ms, 2, 2, 1, 0, 57600},
                  {none_yet, 2, to_modem, 3 * ms, 3, 3, 1, 0, 57600, 0, true},
                  {none_yet, 2, to_modem, 4 * ms, 4, 4, 1, 0, 57600}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A storm or a restart at a time comes at that time of its phase, once, and not on a character.
TEST(LineFault, StormAndRestartAtAMomentComeWithoutACharacter) {
    constexpr uint64_t never = ~uint64_t{0};
    modem::LineFaults line(line_faults("fault=xoff_storm:8:50ms:2,fault=modem_restart:30ms:2:400,"
                                       "fault=xoff_storm:5:50ms:1"),
                           0);
    EXPECT_EQ(line.next_moment_ns(), 50 * ms);
    line.milestone({Milestone::loader_running, 2, 20 * ms}); // phase 1's storm never comes
    EXPECT_EQ(line.next_moment_ns(), 50 * ms);
    modem::LineFault due;
    EXPECT_FALSE(line.take_due(49 * ms, due));
    ASSERT_TRUE(line.take_due(50 * ms, due));
    EXPECT_EQ(due.action, modem::LineAction::restart);
    EXPECT_EQ(due.value, 400u);
    EXPECT_EQ(line.next_moment_ns(), 70 * ms);
    EXPECT_EQ(line.pass(to_pc, 0x13, 57600, 80 * ms).storm, 0u);
    ASSERT_TRUE(line.take_due(900 * ms, due));
    EXPECT_EQ(due.action, modem::LineAction::xoff_storm);
    EXPECT_EQ(due.value, 8u);
    EXPECT_FALSE(line.take_due(900 * ms, due));
    EXPECT_EQ(line.next_moment_ns(), never);
}

// A storm begins with a burst of XOFF, then XOFF and XON by turns, and always ends on XON.
TEST(LineFault, StormEndsWithTheLineFlowing) {
    struct StormCase {
        uint32_t count;
        std::vector<uint8_t> bytes;
    };
    const StormCase cases[] = {
        {2, {0x13, 0x11}},
        {5, {0x13, 0x13, 0x11, 0x13, 0x11}},
        {6, {0x13, 0x13, 0x13, 0x11, 0x13, 0x11}},
    };
    for (const StormCase& c : cases) {
        std::vector<uint8_t> got;
        for (uint32_t n = 0; n < c.count; ++n) got.push_back(modem::xoff_storm_byte(n, c.count));
        EXPECT_EQ(got, c.bytes) << c.count;
    }
}

TEST(LineFault, EveryLineFormReadsAsOneAndNoModemFaultDoes) {
    for (int i = 0; i < modem::fault_form_count(); ++i) {
        const modem::FaultForm& form = modem::fault_forms()[i];
        modem::Fault fault;
        fault.kind = form.kind;
        for (int a = 0; a < form.arg_count; ++a) fault.args[a] = form.args[a].default_value;
        modem::LineFault line_fault;
        const bool on_line = modem::line_fault_of(fault, line_fault);
        bool has_moment = false;
        for (int a = 0; a < form.arg_count; ++a)
            has_moment = has_moment || form.args[a].form == modem::ArgForm::moment;
        // a line fault has a moment unless it is tied to the wake reply
        EXPECT_EQ(on_line, has_moment || form.kind == modem::FaultKind::wake_noise) << form.name;
        if (on_line) {
            EXPECT_GE(line_fault.phase, 1) << form.name;
            EXPECT_LE(line_fault.phase, 3) << form.name;
        }
    }
}

} // namespace

namespace line_on_modem {

using modem_test::char_ns;
using modem_test::Harness;
using modem_test::wake_sequence;

modem::ModemOptions options_from(const std::string& text) {
    modem::ModemOptions o;
    std::string error;
    EXPECT_TRUE(modem::parse_modem_options(text, o, error)) << error;
    return o;
}

// The wake sequence at 57,600 bit/s; when the wake reply ended, or 0 when none came.
uint64_t wake_reply_end(Harness& h) {
    h.send(wake_sequence, 57600);
    const std::vector<uint8_t> got = h.expect(1, modem_test::ms(2000));
    return got.empty() ? 0 : h.received[0].end_ns;
}

struct TimingCase {
    const char* name;
    const char* options;
    uint64_t later_ns; // than a clean line's wake reply; ~0: no reply at all
};

class LineTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(LineTiming, MovesTheWakeReplyByItsDelay) {
    Harness clean;
    const uint64_t clean_end = wake_reply_end(clean);
    ASSERT_NE(clean_end, 0u);
    Harness h(options_from(GetParam().options));
    const uint64_t end = wake_reply_end(h);
    if (GetParam().later_ns == ~uint64_t{0}) {
        EXPECT_EQ(end, 0u) << "no wake reply";
        return;
    }
    EXPECT_EQ(end, clean_end + GetParam().later_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTiming,
    ::testing::Values(
        TimingCase{"reply_held_50ms", "fault=tx_delay:50:1", modem_test::ms(50)},
        // the last wake character reaches the modem late
        TimingCase{"wake_held_100ms", "fault=rx_delay:100:10", modem_test::ms(100)},
        // those behind a held character go on with it: the seven after the third at once
        TimingCase{"held_from_the_third", "fault=rx_delay:100:3",
                   modem_test::ms(100) - 7 * char_ns(57600)},
        // a character at another rate breaks the sequence
        TimingCase{"wake_char_at_19200", "fault=rx_rate:19200:3", ~uint64_t{0}},
        // a delay in another phase changes nothing here
        TimingCase{"loader_delay", "fault=tx_delay:50:1:2", 0},
        // a line dead from the wake reply on, or from the fifth wake character on
        TimingCase{"reply_silenced", "fault=tx_silence:1", ~uint64_t{0}},
        TimingCase{"wake_unheard", "fault=rx_silence:5", ~uint64_t{0}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the modem sends while a delayed character is held waits behind it, in order.
TEST(LineTiming, HeldCharactersKeepTheirOrder) {
    Harness h(options_from("fault=tx_delay:50:2"));
    h.send(wake_sequence, 57600);
    ASSERT_EQ(h.expect(1, modem_test::ms(100)), std::vector<uint8_t>{0x3F});
    h.send({0x51}, 19200);
    const uint64_t probe_sent = h.now();
    EXPECT_EQ(h.expect(5, h.now() + modem_test::ms(1000)),
              (std::vector<uint8_t>{0x51, 4, 13, 0, 0}));
    EXPECT_GE(h.received[1].end_ns - probe_sent, modem_test::ms(50 + 160));
    for (size_t i = 2; i < h.received.size(); ++i)
        EXPECT_GT(h.received[i].end_ns, h.received[i - 1].end_ns);
}

// A storm at a moment needs no character from the modem to carry it.
TEST(LineTiming, StormComesAtItsMoment) {
    Harness h(options_from("fault=xoff_storm:4:20ms"));
    h.run_for(modem_test::ms(30));
    std::vector<uint8_t> got;
    for (const modem_test::LineChar& c : h.received) got.push_back(c.byte);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x13, 0x13, 0x13, 0x11}));
    ASSERT_FALSE(h.received.empty());
    EXPECT_EQ(h.received[0].end_ns, modem_test::ms(20) + char_ns(57600));
}

} // namespace line_on_modem
