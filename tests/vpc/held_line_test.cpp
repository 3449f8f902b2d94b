// A line that holds the UART's transmitter back (a real device whose output queue is full):
// the shift register does not start, the byte waits in the holding register with THRE and
// TEMT clear, and the line is asked again only at the time it named; a line that is gone holds
// it for good; and the line hears once when the transmitter has emptied.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

const uint16_t base = 0x2F8;
const uint8_t thr = 0, ier = 1, iir = 2, lcr = 3, mcr = 4, lsr = 5;
const uint8_t lsr_thre = 0x20, lsr_temt = 0x40;
const uint64_t frame = 173611; // ns at 57,600 bit/s

// Busy until `busy_until`, asking to be asked again every `every_ns`.
class HoldingPeer : public vpc::LinePeer {
  public:
    explicit HoldingPeer(vpc::Machine& machine) : vpc::LinePeer(true) {
        machine.attach_peer(base, this);
    }
    void on_char(const vpc::LineChar& c) override { ended.push_back(c); }
    void on_char_start(const vpc::LineChar& c) override { started.push_back(c); }
    uint64_t free_at(uint64_t now_ns) override {
        asked.push_back(now_ns);
        if (gone) return never;
        return now_ns < busy_until ? now_ns + every_ns : 0;
    }
    void on_transmitter_empty(const vpc::LineChar& c) override { emptied.push_back(c); }
    bool gone = false;
    uint64_t busy_until = 0;
    uint64_t every_ns = 1'000'000;
    std::vector<uint64_t> asked;
    std::vector<vpc::LineChar> started, ended, emptied;
};

class HeldLine : public ::testing::Test {
  protected:
    HeldLine() : peer(machine) {
        machine.bind();
        io_write(base + lcr, 0x80); // 57,600 bit/s, 8N1
        io_write(base + 0, 2);
        io_write(base + 1, 0);
        io_write(base + lcr, 0x03);
    }
    uint8_t line_status() { return io_read(base + lsr) & (lsr_thre | lsr_temt); }
    vpc::Machine machine;
    HoldingPeer peer;
};

TEST_F(HeldLine, AByteWrittenWhileHeldWaitsWithThreClearAndStartsWhenFree) {
    io_write(base + thr, 'x'); // a transmitter that has been busy and gone idle again
    run_for(machine, 3 * frame);
    peer.started.clear();
    peer.ended.clear();
    peer.asked.clear();
    const uint64_t t0 = machine.now_ns();
    peer.busy_until = t0 + 3'500'000;
    io_write(base + thr, 'a');
    EXPECT_TRUE(peer.started.empty());
    EXPECT_EQ(line_status(), 0) << "THRE and TEMT clear: the byte waits, as on a held line";
    EXPECT_TRUE(machine.board().line(base)->holding_transmitter());
    run_for(machine, 3'000'000);
    EXPECT_TRUE(peer.started.empty());
    EXPECT_EQ(line_status(), 0);
    run_for(machine, 1'000'000 + frame);
    ASSERT_EQ(peer.started.size(), 1u);
    EXPECT_EQ(peer.started[0].byte, 'a');
    ASSERT_FALSE(peer.asked.empty());
    const uint64_t written = peer.asked[0];
    EXPECT_EQ(peer.started[0].start_ns, written + 4'000'000)
        << "at the first asking after the hold";
    ASSERT_EQ(peer.ended.size(), 1u);
    EXPECT_EQ(line_status(), lsr_thre | lsr_temt);
    // Asked when written, then once at each time named, never in between: no spinning.
    std::vector<uint64_t> expected;
    for (uint64_t i = 0; i < 5; i++) expected.push_back(written + i * 1'000'000);
    EXPECT_EQ(peer.asked, expected);
}

TEST_F(HeldLine, TheByteBehindTheOneOnTheLineWaitsAndALaterWriteReplacesIt) {
    io_write(base + thr, 'a');
    peer.busy_until = machine.now_ns() + 2'500'000; // the queue fills while 'a' goes out
    io_write(base + thr, 'b');
    run_for(machine, frame + 1000);
    ASSERT_EQ(peer.ended.size(), 1u);
    EXPECT_EQ(peer.started.size(), 1u) << "'b' is held in the holding register";
    EXPECT_EQ(line_status(), 0);
    io_write(base + thr, 'c'); // a write to a full holding register replaces its byte
    run_for(machine, 4'000'000);
    ASSERT_EQ(peer.started.size(), 2u);
    EXPECT_EQ(peer.started[1].byte, 'c');
    EXPECT_GE(peer.started[1].start_ns, peer.busy_until);
    EXPECT_EQ(machine.uart(base)->bytes_sent(), 2u);
}

TEST_F(HeldLine, TheEmptyInterruptComesOnlyOnceTheHeldByteHasStarted) {
    io_write(base + mcr, 0x08); // OUT2
    peer.busy_until = machine.now_ns() + 1'500'000;
    io_write(base + thr, 'a');
    io_write(base + ier, 0x02);
    EXPECT_EQ(io_read(base + iir), 0x01) << "nothing pending while the byte waits";
    run_for(machine, 2'000'000);
    ASSERT_EQ(peer.started.size(), 1u);
    EXPECT_EQ(io_read(base + iir), 0x02) << "the byte moved on to the shift register";
}

TEST_F(HeldLine, ALineThatIsGoneHoldsTheByteForGoodAndIsNeverAskedAgain) {
    io_write(base + thr, 'a');
    peer.gone = true; // the device went away while 'a' was on the line
    io_write(base + thr, 'b');
    run_for(machine, 2'000'000'000);
    ASSERT_EQ(peer.ended.size(), 1u) << "the character on the line still ends";
    EXPECT_EQ(peer.started.size(), 1u) << "nothing starts after the line is gone";
    EXPECT_EQ(line_status(), 0) << "'b' waits with THRE and TEMT clear";
    EXPECT_TRUE(machine.board().line(base)->holding_transmitter());
    EXPECT_EQ(peer.asked.size(), 2u) << "asked at each write, never again";
    io_write(base + thr, 'c');
    run_for(machine, 10 * frame);
    EXPECT_EQ(peer.started.size(), 1u);
    EXPECT_EQ(machine.uart(base)->bytes_sent(), 1u);
}

TEST_F(HeldLine, TheLineHearsOnceThatTheTransmitterEmptiedAfterItsLastCharacter) {
    io_write(base + thr, 'a');
    io_write(base + thr, 'b'); // back to back: no empty transmitter between them
    run_for(machine, frame / 2);
    EXPECT_TRUE(peer.emptied.empty());
    run_for(machine, 2 * frame);
    ASSERT_EQ(peer.emptied.size(), 1u);
    EXPECT_EQ(peer.emptied[0].byte, 'b');
    EXPECT_EQ(line_status(), lsr_thre | lsr_temt);
    peer.busy_until = machine.now_ns() + 1'500'000; // held: waiting is not emptied
    io_write(base + thr, 'c');
    run_for(machine, 1'000'000);
    EXPECT_EQ(peer.emptied.size(), 1u);
    run_for(machine, 1'000'000 + 2 * frame);
    ASSERT_EQ(peer.emptied.size(), 2u);
    EXPECT_EQ(peer.emptied[1].byte, 'c');
}

} // namespace
