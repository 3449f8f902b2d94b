/*
 * Tests the timing of the FlashWriter alone, then the XOFF and XON that a whole modem sends as its
 * loader's buffer fills and empties. The writer tests push bytes at given times, advance the clock
 * and compare fill and written counts with hand-worked sums or with a byte-by-byte model. The
 * modem tests first open the loader phase through the Harness, then send a generated stream and
 * read the outcome from the modem's record. Whether the simulated PC stops on XOFF depends on
 * honour_flow, which a test sets before it sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hex_stream.h"
#include "modem/flash_writer.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

TEST(FlashWriter, DrainsAtTheWriteTimeWithPagePauses) {
    // 10 us a byte, a 1 ms pause after every 4th byte
    modem::FlashWriter w(10'000, 4, 1'000'000, false);
    for (int i = 0; i < 10; ++i) w.push(0);
    // All ten bytes arrive at time 0, so a fill of 10 is already reached. A page's last byte
    // counts as written only after the pause, so a fill of 6 comes at 1.04 ms, and emptying takes
    // two pauses, after bytes 4 and 8.
    EXPECT_EQ(w.time_fill_reaches(10, 0), 0u);
    EXPECT_EQ(w.time_fill_reaches(9, 0), 10'000u);
    EXPECT_EQ(w.time_fill_reaches(6, 0), 4 * 10'000u + 1'000'000u);
    EXPECT_EQ(w.time_fill_reaches(0, 0), 10 * 10'000u + 2 * 1'000'000u);
    w.advance(4 * 10'000 + 1'000'000);
    EXPECT_EQ(w.fill(), 6u);
    EXPECT_EQ(w.written(), 4u);
    w.advance(50'000'000);
    EXPECT_EQ(w.fill(), 0u);
}

TEST(FlashWriter, InstantWritesHoldNothing) {
    // The byte and page times are the same as above; the last argument alone makes each push count
    // as written without any call to advance.
    modem::FlashWriter w(10'000, 4, 1'000'000, true);
    for (int i = 0; i < 100; ++i) w.push(0);
    EXPECT_EQ(w.fill(), 0u);
    EXPECT_EQ(w.written(), 100u);
}

// Each byte is done its write time after it arrived or after the byte before it was done,
// whichever is later; the page's last byte adds the page pause.
struct ByteByByteWriter {
    uint64_t byte_ns, page_ns;
    uint32_t page_bytes;
    std::vector<uint64_t> done; // of every byte pushed, in order
    void push(uint64_t t) {
        // A byte waits for the one before it, pause included. With 10 us a byte and a 1 ms pause
        // every 4 bytes, four pushes at time 0 are done at 10, 20, 30 and 1040 us, and a fifth at
        // 1050 us.
        const uint64_t start = done.empty() ? t : std::max(t, done.back());
        const bool ends_page = (done.size() + 1) % page_bytes == 0;
        done.push_back(start + byte_ns + (ends_page ? page_ns : 0));
    }
    uint64_t written_by(uint64_t t) const {
        // Done times never decrease, which the binary search needs. upper_bound counts a byte done
        // exactly at t as written, so the writer must do so too.
        return static_cast<uint64_t>(std::upper_bound(done.begin(), done.end(), t) - done.begin());
    }
};

TEST(FlashWriter, AdvancesAsWritingEachByteInTurnWould) {
    struct Shape {
        uint64_t byte_ns;
        uint32_t page_bytes;
        uint64_t page_ns;
    };
    // The zeros and the one-byte page are the edge cases: every byte ending a page, pauses without
    // write time, write time without pauses, and bytes done the moment they arrive.
    const Shape shapes[] = {{25'000, 256, 40'000'000},
                            {10'000, 4, 1'000'000},
                            {7, 1, 3},
                            {0, 3, 1'000},
                            {1'000, 5, 0},
                            {0, 2, 0}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.byte_ns << " ns, " << shape.page_bytes
                                        << " a page, " << shape.page_ns << " ns");
        modem::FlashWriter w(shape.byte_ns, shape.page_bytes, shape.page_ns, false);
        ByteByByteWriter model{shape.byte_ns, shape.page_ns, shape.page_bytes, {}};
        // The fixed seed gives every run the same steps, so a failing step number can be reached
        // again.
        std::mt19937 random(7);
        uint64_t t = 0;
        for (int step = 0; step < 20000; ++step) {
            // steps from none to several pages' worth, so that a call writes none to many,
            // and now and then to the moment a byte is done or just before it
            const uint64_t pending = model.done.size() - model.written_by(t);
            // A pending byte is done at t + 1 or later, so taking off 1 ns neither wraps nor moves
            // time back. The test for pending bytes also keeps the modulo below from dividing by
            // zero.
            const uint64_t before = random() % 2;
            if (pending != 0 && random() % 4 == 0)
                t = std::max(t, model.done[model.done.size() - 1 - random() % pending] - before);
            else
                t += random() % 4 == 0 ? random() % (3 * shape.page_ns + 1) : random() % 60'000;
            w.advance(t);
            const uint64_t written = model.written_by(t);
            ASSERT_EQ(w.written(), written) << "step " << step;
            ASSERT_EQ(w.fill(), model.done.size() - written) << "step " << step;
            if (w.fill() != 0) {
                // With `written` bytes done, done[written] belongs to the next byte to finish,
                // which is when the fill drops by one; the last entry is when the buffer empties.
                ASSERT_EQ(w.time_fill_reaches(w.fill() - 1, t), model.done[written]);
                ASSERT_EQ(w.time_fill_reaches(0, t), model.done.back());
            }
            // Pushing only after both sides stand at t keeps arrivals in time order. Skipping a
            // third of the steps gives the writer a chance to catch up.
            if (random() % 3 != 0) {
                w.push(t);
                model.push(t);
            }
        }
    }
}

struct FlowCase {
    const char* name;
    const char* options;
    uint32_t rate;
    int lag; // characters the PC still starts after an XOFF reaches it
    bool expect_xoff;
    // Whether the lag is expected to cost bytes; the test then ends before comparing the stream.
    bool overflow;
};

class FlowControl : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowControl, BufferHoldsWhenThePcStopsInTime) {
    const FlowCase& c = GetParam();
    const std::vector<uint8_t> stream = make_image(30000);
    const modem::ModemOptions o = options_from(joined(c.options, expecting("loader_crc", stream)));
    Harness h(o);
    ASSERT_TRUE(open_loader_phase(h, c.rate));
    // Drops the handshake's replies, so that the check for exactly one received character concerns
    // the loader's answer alone.
    h.received.clear();
    h.honour_flow = true;
    h.xoff_lag = c.lag;
    h.send(stream, c.rate);
    ASSERT_TRUE(h.drain(h.now() + ms(60000)));
    h.run_for(ms(2000));
    const modem::ModemRecord& r = h.record();
    EXPECT_EQ(r.xoff_sent > 0, c.expect_xoff);
    EXPECT_EQ(r.xon_sent, r.xoff_sent);
    // The limit holds in the overflow case too: bytes beyond the buffer are counted as lost and
    // never raise the fill above its size.
    EXPECT_LE(r.loader.max_fill, o.buffer);
    if (c.overflow) {
        EXPECT_GT(r.loader.overflowed, 0u) << "too much lag must lose bytes";
        return;
    }
    EXPECT_EQ(r.loader.overflowed, 0u);
    if (c.expect_xoff) {
        EXPECT_GE(r.loader.max_fill, o.high_water);
    }
    EXPECT_EQ(r.loader.raw, stream);
    ASSERT_EQ(h.received.size(), 1u);
    EXPECT_EQ(h.received[0].byte, 20);
}

// slow_flash and lag_beyond_headroom differ only in the lag, 12 against 100 characters, so the lag
// alone decides whether bytes are lost. At 115200 bit/s a character takes about 87 us against 400
// us to write a byte, so roughly four of every five arrivals add to the fill until the PC stops.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowControl,
    ::testing::Values(FlowCase{"fast_line_lag_1", "", 115200, 1, true, false},
                      FlowCase{"fast_line_lag_12", "", 115200, 12, true, false},
                      FlowCase{"default_rate_lag_12", "", 57600, 12, true, false},
                      FlowCase{"slow_line_needs_none", "", 19200, 12, false, false},
                      FlowCase{"instant_writes", "flow=0", 115200, 12, false, false},
                      FlowCase{"slow_flash", "write_us=400,page_ms=100", 115200, 12, true, false},
                      FlowCase{"lag_beyond_headroom", "write_us=400,page_ms=100", 115200, 100, true,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlowControl, XonComesWhenTheBufferIsBelowTheLowWaterMark) {
    // Slow writes and a PC that ignores flow control: the fill at XOFF and XON can be worked
    // out from the arrivals and the write time.
    const modem::ModemOptions o = options_from("write_us=1000,page_ms=0,buffer=600");
    Harness h(o);
    ASSERT_TRUE(open_loader_phase(h, 115200));
    // Marks where the handshake's characters end; the counts below start from here.
    const size_t before = h.delivered.size();
    // The stream is 525 bytes long, less than the 600-byte buffer, so nothing can be lost even
    // though the PC sends on after the XOFF.
    h.send(make_image(540), 115200);
    h.run_for(ms(3000));
    const modem::ModemRecord& r = h.record();
    ASSERT_GE(r.xoff_sent, 1u);
    ASSERT_GE(r.xon_sent, 1u);
    // With 1 ms a byte and 87 us a character, the buffer reaches 448 after about 490 bytes.
    const modem::SentByte* xoff = nullptr;
    const modem::SentByte* xon = nullptr;
    // Keeps the first of each. The handshake cannot be mistaken for them: its 13 is decimal, 0x0D,
    // not 0x13.
    for (const modem::SentByte& s : r.sent) {
        if (s.byte == 0x13 && !xoff) xoff = &s;
        if (s.byte == 0x11 && !xon) xon = &s;
    }
    ASSERT_TRUE(xoff && xon);
    const uint64_t first = h.delivered[before].end_ns;
    size_t arrived = 0;
    for (size_t i = before; i < h.delivered.size(); ++i)
        if (h.delivered[i].end_ns <= xoff->start_ns) ++arrived;
    // One byte is written per millisecond from the first arrival on, as long as the buffer does
    // not run empty. The 490th character ends about 42.4 ms after the first, so 42 bytes are
    // written and 490 - 42 = 448 remain.
    const uint64_t written_by_xoff = (xoff->start_ns - first) / 1'000'000;
    EXPECT_GE(arrived - written_by_xoff, o.high_water);
    EXPECT_LE(arrived - written_by_xoff, o.high_water + 1);
    size_t arrived_by_xon = 0;
    for (size_t i = before; i < h.delivered.size(); ++i)
        if (h.delivered[i].end_ns <= xon->start_ns) ++arrived_by_xon;
    const uint64_t written_by_xon = (xon->start_ns - first) / 1'000'000;
    EXPECT_LE(arrived_by_xon - written_by_xon, o.low_water);
}

TEST(FlowControl, XoffComesAtTheHighWaterMarkAfterATimedHold) {
    // As above, with a timed hold early on that is lifted before the buffer is that full: the
    // buffer's own XOFF still comes with the character that fills it to the mark.
    const modem::ModemOptions o =
        options_from("write_us=1000,page_ms=0,buffer=600,high_water=440,fault=xoff_hold:20:100");
    Harness h(o);
    ASSERT_TRUE(open_loader_phase(h, 115200));
    const size_t before = h.delivered.size();
    h.send(make_image(540), 115200);
    h.run_for(ms(3000));
    // The pointers lead into the record's own list, so the harness must not run again while they
    // are in use.
    std::vector<const modem::SentByte*> xoffs;
    for (const modem::SentByte& s : h.record().sent)
        if (s.byte == 0x13) xoffs.push_back(&s);
    ASSERT_EQ(xoffs.size(), 2u) << "the hold's, then the buffer's";
    const uint64_t first = h.delivered[before].end_ns;
    size_t arrived = 0;
    for (size_t i = before; i < h.delivered.size(); ++i)
        if (h.delivered[i].end_ns <= xoffs[1]->start_ns) ++arrived;
    // The sum makes no allowance for the hold, so it also requires writing to go on during it. For
    // the mark at 440, the 481st character ends about 41.7 ms after the first: 481 - 41 = 440.
    const uint64_t written = (xoffs[1]->start_ns - first) / 1'000'000;
    EXPECT_GE(arrived - written, o.high_water);
    EXPECT_LE(arrived - written, o.high_water + 1);
}

struct HoldCase {
    const char* name;
    const char* options;
    bool lifted;
};

class FaultHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(FaultHold, HoldsTheLineWithoutAGapTimeout) {
    const std::vector<uint8_t> stream = make_image(3000);
    Harness h(options_from(joined(GetParam().options, expecting("loader_crc", stream))));
    ASSERT_TRUE(open_loader_phase(h, 57600));
    h.received.clear();
    h.honour_flow = true;
    h.send(stream, 57600);
    // Twelve seconds cover the 5 s hold plus the half second or so that 3000 characters take at
    // 57600 bit/s. In the stuck case the same time must pass without a status byte.
    h.run_for(ms(12000));
    const modem::ModemRecord& r = h.record();
    std::vector<uint8_t> got;
    for (const LineChar& c : h.received) got.push_back(c.byte);
    EXPECT_EQ(got, GetParam().lifted ? std::vector<uint8_t>{20} : std::vector<uint8_t>{})
        << "no 26 while the modem holds the line";
    EXPECT_EQ(r.xoff_sent, 1u);
    EXPECT_EQ(r.xon_sent, GetParam().lifted ? 1u : 0u);
    if (!GetParam().lifted) return;
    const modem::SentByte* xoff = nullptr;
    const modem::SentByte* xon = nullptr;
    for (const modem::SentByte& s : r.sent) {
        if (s.byte == 0x13) xoff = &s;
        if (s.byte == 0x11) xon = &s;
    }
    ASSERT_TRUE(xoff && xon);
    // Measured from start to start, the hold lasts exactly the 5000 ms given as the option's first
    // number.
    EXPECT_EQ(xon->start_ns - xoff->start_ns, ms(5000));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultHold,
                         ::testing::Values(HoldCase{"stuck", "fault=xoff_stuck:1000", false},
                                           HoldCase{"lifted", "fault=xoff_hold:5000:1000", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace modem_test
