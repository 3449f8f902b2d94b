// Whole downloads: both handshakes of a run as the line carried them, at each
// bit rate, and what the operator sees of them.
#include <gtest/gtest.h>

#include <string>

#include "line_view.h"
#include "protocol/handshake.h"
#include "sim/sim_run.h"

namespace handshake_test {
namespace {

using vpc::TraceKind;

// Splits one handshake into its steps, as the line carried them. handshakes_in cuts a traced run
// into these, anchoring each step at the end of the one it must follow, and the test for each bit
// rate then checks the steps' bytes, rates and order. The second test needs no trace: it runs the
// program in two modes and counts messages in its output.
struct Exchange {
    std::vector<WireChar> wake, probe, command;            // from the PC
    std::vector<WireChar> wake_reply, probe_answer, ident; // to it
    std::vector<WireChar> erase;
};

// Chars one way beginning after `after_ns`, the first `count` of them.
std::vector<WireChar> next_chars(const vpc::Machine& m, TraceKind way, uint64_t after_ns,
                                 size_t count) {
    std::vector<WireChar> chars = chars_on_line(m, way, after_ns);
    // Only ever shortens. A line that carried fewer characters gives a shorter list, so callers
    // check the size before they index. Without the cut, the probe's list would also hold the
    // phase command and all that the PC sent later.
    if (chars.size() > count) chars.resize(count);
    return chars;
}

// Every place where the PC sent the whole wake sequence, and what followed it.
std::vector<Exchange> handshakes_in(const vpc::Machine& m) {
    std::vector<Exchange> found;
    std::vector<WireChar> sent = chars_on_line(m, TraceKind::line_to_peer);
    // Adding to i, rather than subtracting from the unsigned size, keeps the bound right when the
    // PC sent fewer characters than one wake sequence.
    for (size_t i = 0; i + wake_sequence_length <= sent.size(); i++) {
        bool match = true;
        // Only the bytes are matched here; a sequence sent at a wrong rate is still found, and the
        // test's rate check reports it.
        for (size_t k = 0; k < wake_sequence_length && match; k++)
            match = sent[i + k].byte == wake_sequence[k];
        if (!match) continue;
        Exchange x;
        x.wake.assign(sent.begin() + i, sent.begin() + i + wake_sequence_length);
        x.probe = next_chars(m, TraceKind::line_to_peer, x.wake.back().end_ns, 1);
        // The PC's next three characters after the probe are the code, the guard's low byte and
        // its high byte.
        x.command = next_chars(m, TraceKind::line_to_peer, x.probe.back().end_ns, 3);
        x.wake_reply = next_chars(m, TraceKind::line_to_pc, x.wake.back().end_ns, 1);
        x.probe_answer = next_chars(m, TraceKind::line_to_pc, x.probe.back().end_ns, 1);
        x.ident = next_chars(m, TraceKind::line_to_pc, x.probe_answer.back().end_ns, 4);
        // Anchored at the command, not at the identification, so a status sent before the command
        // ended would not be counted.
        x.erase = next_chars(m, TraceKind::line_to_pc, x.command.back().end_ns, 2);
        found.push_back(x);
        // With the loop's own i++ the search resumes just behind this sequence.
        i += wake_sequence_length - 1;
    }
    return found;
}

// An empty list passes, so the number of characters has to be checked separately.
void expect_rate(const std::vector<WireChar>& chars, uint32_t rate, const char* what) {
    for (const WireChar& c : chars) EXPECT_EQ(c.bit_rate, rate) << what;
}

// The guard goes low byte first: code 2 with guard 0x1234 would give 2, 0x34, 0x12.
std::vector<uint8_t> guard_command(uint8_t code, uint16_t guard) {
    return {code, static_cast<uint8_t>(guard & 0xFF), static_cast<uint8_t>(guard >> 8)};
}

// The parameter is the run's bit rate. The plain TEST of the same name below does not use this
// fixture; gtest lists the rate cases under Handshake/GoodRun.
class GoodRun : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GoodRun, BothHandshakesByteByByte) {
    const uint32_t rate = GetParam();
    sim::SimConfig config;
    config.arguments = {"/Q", "/B=" + std::to_string(rate)};
    config.trace = true;
    sim::SimResult run = sim::run_sim(config);
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.exit_code, 0) << run.output;

    std::vector<Exchange> shakes = handshakes_in(*run.machine);
    // Stops here on any other count, because the loop below indexes both handshakes.
    ASSERT_EQ(shakes.size(), 2u);
    const std::vector<uint8_t> commands[2] = {guard_command(2, loader_phase_guard),
                                              guard_command(4, code_phase_guard)};
    for (size_t n = 0; n < 2; n++) {
        const Exchange& x = shakes[n];
        SCOPED_TRACE("handshake " + std::to_string(n + 1));
        expect_rate(x.wake, rate, "wake sequence");
        ASSERT_EQ(x.probe.size(), 1u);
        EXPECT_EQ(x.probe[0].byte, 0x51);
        // 19200 whatever the run's rate. The 19200 case therefore cannot tell the two apart, and
        // the 9600 case cannot for the probe answer; the two faster rates can.
        expect_rate(x.probe, 19200, "probe");
        ASSERT_EQ(x.wake_reply.size(), 1u);
        EXPECT_EQ(x.wake_reply[0].byte, 0x3F);
        expect_rate(x.wake_reply, rate, "wake reply");
        ASSERT_EQ(x.probe_answer.size(), 1u);
        EXPECT_EQ(x.probe_answer[0].byte, 0x51);
        expect_rate(x.probe_answer, 9600, "probe answer");
        EXPECT_EQ(bytes_of(x.ident), (std::vector<uint8_t>{4, 13, 0, 0}));
        expect_rate(x.ident, rate, "identification");
        EXPECT_EQ(bytes_of(x.command), commands[n]);
        expect_rate(x.command, rate, "phase command");
        // next_chars stops at two, so what the modem sends later in the phase does not show up
        // here.
        EXPECT_EQ(bytes_of(x.erase), (std::vector<uint8_t>{21, 22}));

        // In this order on the line: each step waits for the one before it.
        EXPECT_LT(x.wake.back().end_ns, x.wake_reply[0].start_ns);
        EXPECT_LT(x.wake_reply[0].end_ns, x.probe[0].start_ns);
        EXPECT_LT(x.probe[0].end_ns, x.probe_answer[0].start_ns);
        EXPECT_LT(x.probe_answer[0].end_ns, x.ident[0].start_ns);
        EXPECT_LT(x.ident.back().end_ns, x.command[0].start_ns);
        EXPECT_LT(x.command.back().end_ns, x.erase[0].start_ns);
    }
    // The modem built with the same settings took both commands.
    ASSERT_EQ(run.modem.phase_commands.size(), 2u);
    EXPECT_TRUE(run.modem.phase_commands[0].accepted);
    EXPECT_EQ(run.modem.phase_commands[0].guard, loader_phase_guard);
    EXPECT_TRUE(run.modem.phase_commands[1].accepted);
    EXPECT_EQ(run.modem.phase_commands[1].guard, code_phase_guard);
    EXPECT_TRUE(run.clean_up.ok());
}

INSTANTIATE_TEST_SUITE_P(Handshake, GoodRun, ::testing::Values(9600u, 19200u, 57600u, 115200u),
                         [](const auto& info) { return std::to_string(info.param) + "_bps"; });

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// "Looking for modem" in every run; the first erase status only when not quiet;
// neither the handshake's 14 nor the erase's 22 is printed.
TEST(GoodRun, WhatTheOperatorSees) {
    struct Row {
        const char* mode;
        size_t erasing_lines;
    };
    // With /P each of the two handshakes prints the erasing line once; with /Q none does.
    const Row rows[] = {{"/P", 2}, {"/Q", 0}};
    for (const Row& row : rows) {
        sim::SimConfig config;
        config.arguments = {row.mode};
        sim::SimResult run = sim::run_sim(config);
        ASSERT_EQ(run.exit_code, 0) << row.mode << "\n" << run.output;
        EXPECT_EQ(count_of(run.output, "  Looking for modem...\n"), 2u) << row.mode;
        // The joined text matches only if nothing was printed between the two lines.
        EXPECT_EQ(count_of(run.output, "  Looking for modem...\n  Erasing *FLASH* memory\n"),
                  row.erasing_lines)
            << row.mode;
        // The bare word must give the same count, which rules out an erasing line anywhere else in
        // the output.
        EXPECT_EQ(count_of(run.output, "Erasing"), row.erasing_lines) << row.mode;
        EXPECT_EQ(count_of(run.output, "Handshake complete"), 0u) << row.mode;
        EXPECT_EQ(count_of(run.output, "Erasure complete"), 0u) << row.mode;
    }
}

} // namespace
} // namespace handshake_test
