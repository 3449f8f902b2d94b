// The payload phases at their edges: the progress bar, bytes from the modem on
// either path of the send loop, flow control, the verdict, the reset pause,
// and what the phases leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_run.h"
#include "status/run_state.h"
#include "status_text.h"

namespace download {
namespace {

// Payload bytes handed on so far: out on the line, in the UART, in the ring.
uint64_t bytes_handed_on(vpc::Machine& m) {
    vpc::Uart* uart = m.uart(modem_port);
    const bool holding_full = (uart->lsr() & 0x20) == 0;
    return uart->bytes_sent() + (uart->transmitter_busy() ? 1 : 0) + (holding_full ? 1 : 0) +
           tx_pending();
}

TEST(ProgressBar, BlocksAtEvery6480thByteAcrossPieces) {
    ASSERT_EQ(CodeImage[0].length, 59950u); // the tenth block falls into the second piece
    OutputLog log;
    uint64_t code_start = 0;
    std::vector<uint64_t> block_at; // code bytes queued before each block
    log.when("  Transmitting Modem Code...",
             [&](vpc::Machine& m) { code_start = bytes_handed_on(m); });
    sim::SimConfig config = config_for({"/P"});
    config.on_stdout = [&](const char* bytes, size_t length) {
        log.add(bytes, length);
        if (length == 1 && static_cast<uint8_t>(bytes[0]) == 0xDB)
            block_at.push_back(bytes_handed_on(*vpc::Machine::bound()) - code_start);
    };
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(block_at.size(), 50u);
    // Each block is written as its byte is taken, before that byte is queued.
    for (size_t k = 0; k < block_at.size(); k++) EXPECT_EQ(block_at[k], 6480 * (k + 1) - 1) << k;
    EXPECT_EQ(block_at[9] + 1, 64800u);

    // The row is on the screen before the first block, the cursor on its first position.
    const OutputEvent* row = log.find(std::string(50, '\b'));
    ASSERT_NE(row, nullptr);
    const std::string bar_line = "  " + std::string(50, '\xDB');
    bool found = false;
    for (int y = 0; y < 25; y++)
        if (r.machine->screen().row_text(y).compare(0, bar_line.size(), bar_line) == 0)
            found = true;
    EXPECT_TRUE(found) << r.machine->screen().dump();
}

// The line settles for 12 ticks after the port opens; the first of them may be short.
TEST(SettlePause, TwelveTicksFromPortOpenToTheFirstWakeByte) {
    sim::SimConfig config = config_for({"/Q"});
    config.trace = true;
    sim::SimResult r = sim::run_sim(config);
    uint64_t opened = 0, first_byte = 0;
    for (const vpc::TraceEntry& e : r.machine->trace()) {
        if (!opened && e.kind == vpc::TraceKind::port_write && e.port == modem_port + 4)
            opened = e.time_ns;
        if (opened && e.kind == vpc::TraceKind::line_to_peer) {
            first_byte = e.start_ns;
            break;
        }
    }
    ASSERT_TRUE(opened && first_byte);
    const double settle = (first_byte - opened) / tick_ns;
    EXPECT_GT(settle, 11.0);
    EXPECT_LE(settle, 12.01);
}

TEST(ResetPause, TakesTwentyThreeTicksWhateverArrives) {
    OutputLog log;
    log.when("  Waiting for modem to reset...",
             [](vpc::Machine& m) { peer_bytes(m, "\x19\x41\x14\x00", default_rate); });
    sim::SimResult r = run_logged(config_for({"/P"}), log);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    const OutputEvent* pause = log.find("  Waiting for modem to reset...");
    const OutputEvent* next = log.find("  Looking for modem...", 1);
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(next, nullptr);
    const double ticks = (next->time_ns - pause->time_ns) / tick_ns;
    EXPECT_GT(ticks, 22.0);
    EXPECT_LE(ticks, 23.01);
    // The loader phase leaves flow control off, with the cursor hidden since it began.
    EXPECT_EQ(pause->honour_xon_xoff, 0);
    EXPECT_FALSE(pause->cursor_visible);
    EXPECT_TRUE(log.find("  Transmitting Loader...")->cursor_visible);
    EXPECT_FALSE(log.find("  Modem Calculating CRC...")->cursor_visible);
    EXPECT_TRUE(log.events().back().cursor_visible); // the final report
    EXPECT_TRUE(r.machine->screen().cursor_visible());
    EXPECT_EQ(honour_xon_xoff, 1); // left on by the code phase
}

TEST(QuietRun, PrintsOnlyTheResetLineOfThePhasesAndKeepsTheCursor) {
    OutputLog log;
    sim::SimResult r = run_logged(config_for({"/Q"}), log);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "  Looking for modem...\n  Waiting for modem to reset...\n"
                        "  Looking for modem...\n" +
                            expected::status_line(20));
    for (const OutputEvent& e : log.events()) EXPECT_TRUE(e.cursor_visible) << e.bytes;
}

// A byte already waiting when a phase queues its first bytes meets the
// queueing path: only the modem's error statuses pass as themselves.
struct QueueingCase {
    const char* name;
    const char* phase_line;
    char byte;
    int16_t status;
    uint8_t honour_after;
};

class QueueingPath : public testing::TestWithParam<QueueingCase> {};

TEST_P(QueueingPath, StopsAtTheFirstByte) {
    const QueueingCase& c = GetParam();
    OutputLog log;
    log.when(c.phase_line, [&](vpc::Machine& m) { let_line_deliver(m, std::string(1, c.byte)); });
    sim::SimResult r = run_logged(config_for({"/P"}), log);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_TRUE(ends_with(r.output, expected::status_line(c.status, static_cast<uint8_t>(c.byte))))
        << r.output;
    // One byte was queued at most (the run may end before it is on the line),
    // and no verdict was waited for.
    const modem::PayloadRecord& p = std::string(c.phase_line).find("Loader") != std::string::npos
                                        ? r.modem.loader
                                        : r.modem.code;
    EXPECT_LE(p.chars_received, 1u);
    EXPECT_EQ(r.output.find("  Modem Calculating CRC...", r.output.find(c.phase_line)),
              std::string::npos);
    EXPECT_EQ(honour_xon_xoff, c.honour_after);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, QueueingPath,
    testing::Values(QueueingCase{"loader_25", "  Transmitting Loader...", 25, 25, 0},
                    QueueingCase{"loader_41", "  Transmitting Loader...", 0x41, 32, 0},
                    QueueingCase{"loader_20", "  Transmitting Loader...", 20, 32, 0},
                    // the edges of the modem's error range, 24 to 29
                    QueueingCase{"loader_23", "  Transmitting Loader...", 23, 32, 0},
                    QueueingCase{"loader_24", "  Transmitting Loader...", 24, 24, 0},
                    QueueingCase{"code_29", "  Transmitting Modem Code...", 29, 29, 1},
                    QueueingCase{"code_30", "  Transmitting Modem Code...", 30, 32, 1},
                    QueueingCase{"code_25", "  Transmitting Modem Code...", 25, 25, 1},
                    QueueingCase{"code_0", "  Transmitting Modem Code...", 0, 32, 1},
                    QueueingCase{"code_e3", "  Transmitting Modem Code...", '\xE3', 32, 1}),
    [](const testing::TestParamInfo<QueueingCase>& info) { return info.param.name; });

// A byte that comes while the send loop waits for the ring to drain: a modem error
// status is itself, a 0 ends the loop early, anything else (a 20 too, which is no verdict
// there) is an unexpected byte.
struct DrainCase {
    const char* name;
    const char* options;
    int exit_code;
    bool loader_whole; // the modem took the whole loader
    bool code_whole;
    bool verdict_waited;
};

class DrainWait : public testing::TestWithParam<DrainCase> {};

TEST_P(DrainWait, EndsWithTheModemsErrorOrAnUnexpectedByte) {
    const DrainCase& c = GetParam();
    OutputLog log;
    sim::SimResult r = run_logged(config_for({"/P"}, c.options), log);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_EQ(r.modem.loader.raw == loader_stream(), c.loader_whole);
    EXPECT_EQ(r.modem.code.raw == code_stream(), c.code_whole);
    EXPECT_EQ(count_of(r.output, "Modem Calculating CRC...") == 2, c.verdict_waited);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DrainWait,
    testing::Values(
        // 20 before the payload is out cannot be a verdict on it: an unexpected byte.
        DrainCase{"loader_20", "fault=payload_status:20:1000", 32, false, false, false},
        DrainCase{"code_20", "fault=payload_status:20:100000:2", 32, true, false, false},
        // 0: the loop ends as if complete and the verdict wait follows, in vain.
        DrainCase{"code_0", "fault=payload_status:0:100000:2", 13, true, false, true},
        DrainCase{"loader_41", "fault=payload_status:0x41:1000", 32, false, false, false},
        DrainCase{"code_e3", "fault=payload_status:0xE3:100000:2", 32, true, false, false},
        DrainCase{"code_27", "fault=payload_status:27:100000:2", 27, true, false, false}),
    [](const testing::TestParamInfo<DrainCase>& info) { return info.param.name; });

TEST(DrainWait, ZeroInTheLoaderPhaseWaitsForTheVerdict) {
    OutputLog log;
    sim::SimResult r = run_logged(config_for({"/P"}, "fault=payload_status:0:1000"), log);
    EXPECT_EQ(r.exit_code, 13);
    const OutputEvent* crc = log.find("  Modem Calculating CRC...");
    const OutputEvent* end = log.find("  ERROR(13)");
    ASSERT_NE(crc, nullptr);
    ASSERT_NE(end, nullptr);
    const double ticks = (end->time_ns - crc->time_ns) / tick_ns;
    EXPECT_GT(ticks, 107.0);
    EXPECT_LE(ticks, 108.05);
}

uint64_t first_sent(const modem::ModemRecord& record, uint8_t byte) {
    for (const auto& s : record.sent)
        if (s.byte == byte) return s.end_ns;
    return 0;
}

TEST(FlowControl, XoffNeverLiftedEndsOneEightyTicksAfterTheDrainWaitBegan) {
    OutputLog log;
    sim::SimResult r = run_logged(config_for({"/Q"}, "flow=0,fault=xoff_stuck:100000:2"), log);
    EXPECT_EQ(r.exit_code, 13);
    const uint64_t xoff = first_sent(r.modem, 0x13);
    ASSERT_NE(xoff, 0u);
    const OutputEvent* end = log.find("  ERROR(13)");
    ASSERT_NE(end, nullptr);
    // The drain wait in progress began at most a burst before the XOFF came.
    const double ticks = (end->time_ns - xoff) / tick_ns;
    EXPECT_GT(ticks, 179.0 - 0.1);
    EXPECT_LE(ticks, 180.05);
}

TEST(FlowControl, XonFiveSecondsLaterResumesTheStream) {
    sim::SimResult r = sim::run_sim(config_for({"/Q"}, "flow=0,fault=xoff_hold:5000:1000"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.modem.xoff_sent, 1u);
    EXPECT_EQ(r.modem.xon_sent, 1u);
    EXPECT_EQ(r.modem.loader.raw, loader_stream());
    EXPECT_EQ(r.modem.code.raw, code_stream());
    // Nothing went out while the modem held the line.
    const uint64_t xoff = first_sent(r.modem, 0x13), xon = first_sent(r.modem, 0x11);
    EXPECT_GT(xon - xoff, 4'990'000'000u);
}

// The modem stops the line after the loader's last byte and lets it go only after its
// verdict, once the PC no longer honours XON: the restarted modem must still hear the
// second handshake.
TEST(FlowControl, AnXoffThatOutlivesTheLoaderDoesNotHoldTheSecondHandshake) {
    sim::SimResult r = sim::run_sim(config_for({"/Q"}, "fault=xoff_hold:250:6186:1"));
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The line was stopped when the loader's verdict came, and let go after it.
    bool stopped = false, verdict_seen = false, xon_after = false;
    for (const auto& s : r.modem.sent) {
        if (!verdict_seen && s.byte == 0x14) {
            verdict_seen = true;
            EXPECT_TRUE(stopped);
        }
        if (s.byte == 0x13) stopped = true;
        if (s.byte == 0x11) {
            stopped = false;
            if (verdict_seen) xon_after = true;
        }
    }
    EXPECT_TRUE(verdict_seen && xon_after);
    EXPECT_EQ(r.modem.code.raw, code_stream());
}

TEST(Verdict, ByteE3IsAnUnexpectedByteThatTheMessageNames) {
    sim::SimResult r = sim::run_sim(config_for({"/Q"}, "fault=verdict:0xE3:2"));
    EXPECT_EQ(r.exit_code, 32);
    EXPECT_TRUE(ends_with(r.output, "  ERROR(32) Unexpected byte 0xE3 from the modem\n"))
        << r.output;
    EXPECT_EQ(run_status, 32);
    EXPECT_EQ(honour_xon_xoff, 1);
}

} // namespace
} // namespace download
