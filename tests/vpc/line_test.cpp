// A character received at another rate than it was sent at is garbled, the same way every time.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "vpc/line.h"
#include "vpc/machine.h"
#include "vpc/scripted_peer.h"
#include "vpc_driver.h"

namespace {

// Checks what a receiver makes of a character sent at another bit rate. Fixed cases call
// decode_at_rate directly, and the last test compares its result with what a UART on a bound
// machine delivers. One character may decode into several, so a result is a count with an array of
// characters, each carrying its own framing error flag.
struct RateCase {
    uint8_t byte;
    uint32_t sent;
    uint32_t received;
};

TEST(LineGarbling, MismatchedRateNeverYieldsTheByteAndRepeats) {
    for (RateCase c : {RateCase{0x51, 19200, 9600}, RateCase{0x51, 9600, 19200},
                       RateCase{0x3F, 57600, 115200}, RateCase{0xE3, 115200, 57600},
                       RateCase{0x00, 9600, 115200}, RateCase{0xA5, 38400, 9600}}) {
        vpc::DecodedChars first = vpc::decode_at_rate(c.byte, c.sent, c.received);
        vpc::DecodedChars again = vpc::decode_at_rate(c.byte, c.sent, c.received);
        ASSERT_EQ(first.count, again.count);
        for (uint8_t i = 0; i < first.count; i++)
            EXPECT_EQ(first.chars[i].byte, again.chars[i].byte);
        // The right byte with a framing error, or with an extra character after it, still counts
        // as garbled.
        bool intact =
            first.count == 1 && first.chars[0].byte == c.byte && !first.chars[0].framing_error;
        EXPECT_FALSE(intact) << int(c.byte) << " " << c.sent << "->" << c.received;
    }
}

TEST(LineGarbling, MatchingRateIsIntact) {
    for (uint32_t rate : {9600u, 19200u, 57600u, 115200u}) {
        vpc::DecodedChars got = vpc::decode_at_rate(0x5A, rate, rate);
        ASSERT_EQ(got.count, 1);
        EXPECT_EQ(got.chars[0].byte, 0x5A);
    }
}

TEST(LineGarbling, FastReceiverSeesBreakAsSeveralFramingErrors) {
    // Start bit and eight zero bits hold the line low for nine bit times, which are 108 at the
    // receiver's twelvefold rate, enough for several frames without a stop bit.
    vpc::DecodedChars got = vpc::decode_at_rate(0x00, 9600, 115200);
    ASSERT_GT(got.count, 1);
    EXPECT_EQ(got.chars[0].byte, 0x00);
    EXPECT_TRUE(got.chars[0].framing_error);
}

TEST(LineGarbling, TheUartReceivesWhatTheSampledWaveformGives) {
    vpc::Machine machine;
    machine.bind();
    vpc::ScriptedPeer line(machine, 0x2F8);
    io_write(0x2F8 + 3, 0x80);
    // 115200 / 12 = 9600. The 0x80 written before opens the divisor latch, and the 0x03 after
    // closes it so that offset 0 is the data register again.
    io_write(0x2F8 + 0, 12); // 9600
    io_write(0x2F8 + 3, 0x03);
    line.send(0x51, 19200);
    run_for(machine, vpc::frame_ns(19200) + 1000);
    vpc::DecodedChars expected = vpc::decode_at_rate(0x51, 19200, 9600);
    ASSERT_GE(expected.count, 1);
    EXPECT_EQ(io_read(0x2F8 + 5) & 1, 1);
    EXPECT_EQ(io_read(0x2F8 + 0), expected.chars[0].byte);
    EXPECT_NE(expected.chars[0].byte, 0x51);
}

} // namespace
