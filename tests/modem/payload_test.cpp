/*
 * Sends hex-record streams to a modem in its loader phase and checks the one-byte answer, its
 * timing and the record the modem keeps. A test calls open first, which builds the harness and
 * brings the modem to the point where it takes the payload. It then queues a stream with send and
 * moves virtual time with drain, expect or run_for; nothing reaches the modem until the clock
 * moves. The answers seen are 20 for an accepted stream, 24 for a bad record checksum, 25 for a
 * CRC mismatch and 26 for silence inside a record.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "hex_stream.h"
#include "modem/crc16.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

constexpr uint32_t rate = 57600;

// A modem that has erased for the loader and waits for its payload.
class Payload : public ::testing::Test {
  protected:
    // Options are fixed when the harness is built, so open makes a new one. Clearing received
    // makes received[0] the first answer to the payload; delivered still holds the characters of
    // the opening, which is why tests that index it save its size first.
    void open(const std::string& options = "") {
        h_ = std::make_unique<Harness>(options_from(options));
        ASSERT_TRUE(open_loader_phase(*h_, rate));
        h_->received.clear();
    }
    Harness& h() { return *h_; }
    // Refers to the live record of the current harness, so it needs open first and must not be
    // kept across another open.
    const modem::PayloadRecord& loader() { return h_->record().loader; }
    std::unique_ptr<Harness> h_;
};

TEST_F(Payload, RecordsCutAnywhereArriveWhole) {
    const std::vector<uint8_t> stream = make_image(20000);
    open(expecting("loader_crc", stream));
    // The fixed seed repeats the same cuts and pauses on each run.
    std::mt19937 random(7);
    size_t at = 0;
    while (at < stream.size()) { // chunks of 1 to 40 bytes, with pauses of up to 1.5 s
        const size_t size = std::min<size_t>(1 + random() % 40, stream.size() - at);
        h().send(std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + size), rate);
        ASSERT_TRUE(h().drain(h().now() + ms(1000)));
        // The pauses stay below the 2000 ms gap after which silence inside a record ends the
        // payload with 26.
        h().run_for(ms(random() % 1500));
        at += size;
    }
    h().run_for(ms(1000));
    // honour_flow is off, so an XON or XOFF would be counted here too; one byte means the verdict
    // came alone.
    ASSERT_EQ(h().received.size(), 1u);
    EXPECT_EQ(h().received[0].byte, 20);
    EXPECT_EQ(loader().raw, stream);
    EXPECT_TRUE(loader().complete);
    EXPECT_EQ(loader().crc, modem::crc16(stream.data(), stream.size()));
    EXPECT_EQ(loader().start_segment, 0x1000);
    EXPECT_EQ(loader().start_offset, 0x0100);
    const uint32_t data_records = loader().data_records;
    // The data lies without holes from 0x10000, which is segment 0x1000 times 16, in records of 16
    // bytes. The step of 97 is 6 * 16 + 1, so successive samples fall on different positions
    // within a record.
    EXPECT_EQ(loader().image.placed_count(), data_records * 16);
    for (uint32_t a = 0x10000; a < 0x10000 + data_records * 16; a += 97)
        ASSERT_EQ(loader().image.at(a), image_byte(a)) << "address " << a;
    // The first address past the data must be untouched.
    EXPECT_FALSE(loader().image.written(0x10000 + data_records * 16));
}

struct Placement {
    uint16_t segment;
    uint16_t address;
    uint32_t first_linear;
    uint32_t last_linear; // of a 4-byte record
};

class SegmentArithmetic : public Payload, public ::testing::WithParamInterface<Placement> {};

TEST_P(SegmentArithmetic, PlacesDataAtSegmentTimesSixteenPlusOffset) {
    const Placement& p = GetParam();
    HexStream s;
    s.segment(p.segment).data(p.address, {0xA1, 0xA2, 0xA3, 0xA4}).end();
    open(expecting("loader_crc", s.bytes));
    h().send(s.bytes, rate);
    ASSERT_EQ(h().expect(1, h().now() + ms(2000)), std::vector<uint8_t>{20});
    EXPECT_EQ(loader().image.at(p.first_linear), 0xA1);
    EXPECT_EQ(loader().image.at(p.last_linear), 0xA4);
    // Exactly four bytes are placed, so a wrapped record leaves nothing beyond its segment.
    EXPECT_EQ(loader().image.placed_count(), 4u);
}

// For 0x1234:0x0010 the sum is 0x12340 + 0x10 = 0x12350. Segment 0xFFFF reaches 0x10FFE0, so
// linear addresses are not cut to 20 bits. In the last case the four bytes go to 0x2FFFE, 0x2FFFF,
// 0x20000 and 0x20001.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentArithmetic,
                         ::testing::Values(Placement{0x0000, 0x0000, 0x00000, 0x00003},
                                           Placement{0x1234, 0x0010, 0x12350, 0x12353},
                                           Placement{0xF000, 0xFFF0, 0xFFFF0, 0xFFFF3},
                                           Placement{0xFFFF, 0xFFF0, 0x10FFE0, 0x10FFE3},
                                           // across the image's 4 KiB chunks
                                           Placement{0x0000, 0x0FFE, 0x00FFE, 0x01001},
                                           // the offset wraps within the segment
                                           Placement{0x2000, 0xFFFE, 0x2FFFE, 0x20001}),
                         [](const auto& info) {
                             // Test names must be unique within the suite, so no two cases may
                             // share both segment and offset.
                             return "segment_" + zep_test::hex(info.param.segment) + "_offset_" +
                                    zep_test::hex(info.param.address);
                         });

TEST_F(Payload, BadChecksumIsReportedHalfACharacterLaterAndEndsThePayload) {
    open();
    std::vector<uint8_t> stream = make_image(500);
    // A 7-byte record comes first and a data record takes 21 bytes with its checksum last, so this
    // is index 7 + 63 + 20 = 90.
    const size_t bad = 7 + 21 * 3 + 20; // checksum of the fourth data record
    stream[bad] ^= 0x01;
    const size_t before = h().delivered.size();
    h().send(stream, rate);
    ASSERT_EQ(h().expect(1, h().now() + ms(1000)), std::vector<uint8_t>{24});
    // Five more seconds also outlast the 2000 ms gap, so a second status for silence would show
    // up.
    h().run_for(ms(5000));
    EXPECT_EQ(h().received.size(), 1u) << "nothing after the error status";
    EXPECT_EQ(loader().error_status, 24);
    // The failing checksum byte is still stored and counted. The PC keeps sending because
    // stop_on_byte is off, and the rest goes to chars_after_end.
    EXPECT_EQ(loader().raw.size(), bad + 1);
    EXPECT_EQ(loader().chars_received, bad + 1);
    EXPECT_EQ(loader().chars_after_end, stream.size() - bad - 1);
    const uint64_t bad_end = h().delivered[before + bad].end_ns;
    // Half a character at 57600 is about 87 microseconds.
    EXPECT_EQ(h().record().sent.back().start_ns, bad_end + char_ns(rate) / 2);
}

TEST_F(Payload, ACharacterAtAnotherRateIsMisreadAndFailsItsRecord) {
    open();
    const std::vector<uint8_t> stream = make_image(500);
    const size_t odd = 7 + 21 + 10; // a data byte of the second data record
    h().send(std::vector<uint8_t>(stream.begin(), stream.begin() + odd), rate);
    // The three sends share one queue, so the odd character follows its neighbours without a pause
    // and only its rate differs.
    h().send({stream[odd]}, 19200);
    h().send(std::vector<uint8_t>(stream.begin() + odd + 1, stream.end()), rate);
    ASSERT_EQ(h().expect(1, h().now() + ms(1000)), std::vector<uint8_t>{24});
    EXPECT_EQ(h().record().chars_garbled, 1u);
    ASSERT_GT(loader().raw.size(), odd);
    // The modem stores a character at the wrong rate with 0xA5 XORed in. One changed byte always
    // changes an 8-bit sum, so the record fails with 24.
    EXPECT_EQ(loader().raw[odd], stream[odd] ^ 0xA5);
}

struct QuietCase {
    const char* name;
    size_t stop_after; // bytes sent before the line goes quiet
    bool gap_status;
};

class QuietLine : public Payload, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietLine, MidRecordQuietGivesTwentySixAfterTheGap) {
    open();
    const std::vector<uint8_t> stream = make_image(500);
    h().send(std::vector<uint8_t>(stream.begin(), stream.begin() + GetParam().stop_after), rate);
    h().drain(h().now() + ms(1000));
    // drain stops at the event that delivers the last character, so the clock reads the moment the
    // silence begins. With nothing sent it returns at once.
    const uint64_t quiet_from = h().now();
    const std::vector<uint8_t> got = h().expect(1, quiet_from + ms(5000));
    if (!GetParam().gap_status) {
        EXPECT_TRUE(got.empty());
        return;
    }
    ASSERT_EQ(got, std::vector<uint8_t>{26});
    EXPECT_GE(h().received[0].end_ns - quiet_from, ms(2000));
    // The time is taken at the end of the status byte, so the 1 ms margin has to cover its own
    // 0.17 ms on the line.
    EXPECT_LT(h().received[0].end_ns - quiet_from, ms(2001));
}

// Only a record already begun starts the gap timeout: 27 bytes lack just the first data record's
// checksum and give 26, while 28 end exactly on a record boundary and may stay silent.
INSTANTIATE_TEST_SUITE_P(Cases, QuietLine,
                         ::testing::Values(QuietCase{"mid_header", 7 + 2, true},
                                           QuietCase{"mid_data", 7 + 21 + 10, true},
                                           QuietCase{"before_checksum", 7 + 20, true},
                                           QuietCase{"between_records", 7 + 21, false},
                                           QuietCase{"nothing_sent", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerdictCase {
    const char* name;
    const char* options; // %s is replaced by the stream's CRC
    int crc_delta;
    uint8_t verdict;
};

class Verdict : public Payload, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdict, ComparesTheCrcOfWhatCameWithTheExpectedOne) {
    const std::vector<uint8_t> stream = make_image(3000);
    // The cast wraps at 16 bits, so a delta of 1 gives a different CRC even from 0xFFFF.
    const uint16_t crc =
        static_cast<uint16_t>(modem::crc16(stream.data(), stream.size()) + GetParam().crc_delta);
    std::string options = GetParam().options;
    // Only a text ending in '=' gets the CRC, in decimal, so the same table can hold complete
    // options.
    if (!options.empty() && options.back() == '=') options += std::to_string(crc);
    open(options);
    h().send(stream, rate);
    ASSERT_TRUE(h().drain(h().now() + ms(2000)));
    const uint64_t end = h().now();
    ASSERT_EQ(h().expect(1, end + ms(1000)), std::vector<uint8_t>{GetParam().verdict});
    // The verdict waits at least the default verdict_ms of 200 after the last character.
    EXPECT_GE(h().received[0].end_ns - end, ms(200));
    EXPECT_EQ(loader().verdict, GetParam().verdict);
}

// In the last case the wrong CRC belongs to the code phase, so the loader is still accepted.
INSTANTIATE_TEST_SUITE_P(Cases, Verdict,
                         ::testing::Values(
                             // By default it expects the carried loader, which this is not.
                             VerdictCase{"carried_image_expected", "", 0, 25},
                             VerdictCase{"any_stream", "loader_crc=none", 0, 20},
                             VerdictCase{"matching", "loader_crc=", 0, 20},
                             VerdictCase{"differing", "loader_crc=", 1, 25},
                             VerdictCase{"code_crc_only", "loader_crc=none,code_crc=", 1, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PayloadFaultCase {
    const char* name;
    const char* options;
    std::vector<uint8_t> modem_bytes; // after the erase, with flow bytes left out
    uint32_t at;                      // byte after which a status comes (0: none checked)
};

class PayloadFault : public Payload, public ::testing::WithParamInterface<PayloadFaultCase> {};

TEST_P(PayloadFault, EndsThePayloadAsDescribed) {
    const std::vector<uint8_t> stream = make_image(3000);
    // The stream's own CRC is expected, so a result other than 20 comes from the fault.
    open(joined(GetParam().options, expecting("loader_crc", stream)));
    h().honour_flow = true;
    // The PC drops its queue at the first status byte, but a character already started still
    // arrives and is counted after the end.
    h().stop_on_byte = true;
    const size_t before = h().delivered.size();
    h().send(stream, rate);
    // Long enough for the verdict that is held back 7000 ms after the stream.
    h().run_for(ms(12000));
    std::vector<uint8_t> got;
    for (const LineChar& c : h().received) got.push_back(c.byte);
    EXPECT_EQ(got, GetParam().modem_bytes);
    if (GetParam().at == 0) return;
    // half a character after byte `at` ended; all bytes went back to back from the start
    const modem::SentByte& status = h().record().sent.back();
    EXPECT_EQ(loader().chars_received, GetParam().at);
    EXPECT_GE(loader().chars_after_end, 1u) << "bytes still on the line are not taken";
    // Byte numbers count from 1, so byte 50 is entry 49 after those of the opening.
    EXPECT_EQ(status.start_ns,
              h().delivered[before + GetParam().at - 1].end_ns + char_ns(rate) / 2);
}

// Byte 30 lies in the second data record, since 7 + 21 = 28 bytes come before it. Garbling it
// spoils the sum; dropping it shifts the rest, so the next record's first byte is taken as the
// checksum. The last case names phase 2 and leaves the loader's verdict at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadFault,
    ::testing::Values(PayloadFaultCase{"status", "fault=payload_status:27:50", {27}, 50},
                      PayloadFaultCase{"garble", "fault=payload_garble:30", {24}, 0},
                      PayloadFaultCase{"drop", "fault=payload_drop:30", {24}, 0},
                      PayloadFaultCase{"verdict", "fault=verdict:0xE3", {0xE3}, 0},
                      PayloadFaultCase{"no_verdict", "fault=no_verdict", {}, 0},
                      PayloadFaultCase{"late_verdict", "fault=late_verdict:7000", {20}, 0},
                      PayloadFaultCase{"code_phase_fault", "fault=verdict:25:2", {20}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Payload, LateVerdictComesAfterTheProgramGaveUp) {
    const std::vector<uint8_t> stream = make_image(1000);
    open("fault=late_verdict:7000," + expecting("loader_crc", stream));
    h().send(stream, rate);
    ASSERT_TRUE(h().drain(h().now() + ms(1000)));
    const uint64_t end = h().now();
    ASSERT_EQ(h().expect(1, end + ms(8000)), std::vector<uint8_t>{20});
    // 108 ticks are about 5.93 s, so a verdict held for 7 s falls after them and still within the
    // 8 s wait.
    EXPECT_GT(h().received[0].end_ns - end, ticks(108));
}

} // namespace
} // namespace modem_test
