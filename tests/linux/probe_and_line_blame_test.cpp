// The probe turnaround and the line's blame for a failed identification, told the tty's
// speed changes, its reads and the bytes the PC's UART received as a handshake gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/line_blame.h"
#include "linux/probe_turnaround.h"
#include "status/run_state.h"

namespace {

const uint64_t ms = 1'000'000;

TEST(ProbeTurnaround, FromTheAnswersReadToTheRunsRateOncePerProbe) {
    linuxhost::ProbeTurnaround t;
    uint64_t took = 0;
    EXPECT_FALSE(t.speed_set(0, 9600, took)); // opened at 9,600
    t.read_at(1 * ms);                        // a stray byte, no probe yet
    EXPECT_FALSE(t.speed_set(2 * ms, 115200, took));
    EXPECT_FALSE(t.speed_set(10 * ms, 19200, took)); // the probe
    t.read_at(11 * ms);                              // drained at 19,200: not the answer
    EXPECT_FALSE(t.speed_set(12 * ms, 9600, took));
    t.read_at(20 * ms);                             // the answer
    t.read_at(21 * ms);                             // more of it: the first read counts
    EXPECT_FALSE(t.speed_set(23 * ms, 9600, took)); // no change of speed
    ASSERT_TRUE(t.speed_set(26 * ms, 115200, took));
    EXPECT_EQ(took, 6 * ms);
    EXPECT_FALSE(t.speed_set(40 * ms, 19200, took)); // the next handshake starts afresh
    EXPECT_FALSE(t.speed_set(41 * ms, 9600, took));
    EXPECT_FALSE(t.speed_set(60 * ms, 57600, took)) << "no answer came: no turnaround";
}

// A handshake as the tty and the UART saw it: the bytes the UART received after the probe
// answer, and the driver's framing errors while the tty was at the answer's rate.
struct Handshake {
    const char* name;
    uint32_t run_rate;
    std::vector<uint8_t> after_answer;
    uint32_t framing_errors;
    int exit_code;
    std::string said;
};

std::string blamed(const Handshake& h) {
    uint32_t errors = 0;
    linuxhost::LineBlame blame([&errors] { return errors; });
    blame.tty_speed(9600);
    blame.tty_speed(h.run_rate);
    blame.pc_received(0x3F); // the wake reply
    errors = 5;              // the probe's drain may read anything
    blame.tty_speed(19200);
    blame.pc_received(0x00);
    blame.tty_speed(9600);
    blame.pc_received(0x51); // the answer
    errors += h.framing_errors;
    for (uint8_t b : h.after_answer) blame.pc_received(b);
    blame.tty_speed(h.run_rate);
    blame.finish();
    return blame.verdict(h.exit_code, 7.25);
}

TEST(LineBlame, TheLineIsBlamedForFillerOrFramingErrorsAlone) {
    const std::string head = "the line, not the modem, failed the identification: ";
    const std::string late = "; the tty changed speed too late after the probe answer (7.2 ms); "
                             "try again on a less busy machine, or with the driver's receive "
                             "latency lowered (its low-latency mode, rx_trig_bytes or "
                             "latency_timer at 1)";
    const std::string filler = ", what a tty still at 9600 bit/s makes of characters at ";
    // said: what the line did, between head and late; "" when it is not to blame.
    const Handshake cases[] = {
        {"filler at 115200",
         115200,
         {0xFF, 0xFF, 0xFF},
         0,
         status_platform_refused,
         "it began with 0xFF 0xFF 0xFF" + filler + "115200 bit/s"},
        {"its first byte alone misread",
         115200,
         {0xFF, 13, 0, 0},
         0,
         status_country_refused,
         "it began with 0xFF" + filler + "115200 bit/s"},
        {"filler and framing errors",
         57600,
         {0xFF},
         2,
         status_handshake_failed,
         "it began with 0xFF" + filler + "57600 bit/s, with 2 framing errors"},
        {"framing errors alone",
         115200,
         {0x37, 0, 0x12, 0},
         1,
         status_country_refused,
         "it came with 1 framing error"},
        {"a modem of another platform", 115200, {4, 14, 0, 0}, 0, status_platform_refused, ""},
        {"a reserved byte of 0xFF is the modem's",
         115200,
         {4, 13, 0xFF, 0},
         0,
         status_handshake_failed,
         ""},
        {"nothing after the answer", 115200, {}, 0, status_handshake_failed, ""},
        {"the run at 9600: no speed to change",
         9600,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0,
         status_platform_refused,
         ""},
        {"filler, but the handshake went on",
         115200,
         {0xFF, 0xFF},
         0,
         status_bad_line_checksum,
         ""},
        {"a download that succeeded", 115200, {0xFF}, 3, 0, ""},
    };
    for (const Handshake& h : cases)
        EXPECT_EQ(blamed(h), h.said.empty() ? "" : head + h.said + late) << h.name;
}

TEST(LineBlame, OnlyTheLastHandshakeCountsAndASilentProbeIsTheModems) {
    uint32_t errors = 0;
    linuxhost::LineBlame blame([&errors] { return errors; });
    // A first handshake whose identification was filler, then a second with no answer.
    for (uint32_t rate : {9600u, 115200u, 19200u, 9600u}) blame.tty_speed(rate);
    for (uint8_t b : {0x51, 0xFF, 0xFF, 0xFF, 0xFF}) blame.pc_received(b);
    blame.tty_speed(115200);
    EXPECT_NE(blame.verdict(status_platform_refused, -1), "");
    EXPECT_EQ(blame.verdict(status_platform_refused, -1).find("ms)"), std::string::npos)
        << "no turnaround known, none said";
    blame.tty_speed(19200);
    errors = 9; // framing errors in the loader phase are not the identification's
    blame.tty_speed(9600);
    blame.finish();
    EXPECT_EQ(blame.verdict(status_handshake_failed, 3), "");
}

} // namespace
