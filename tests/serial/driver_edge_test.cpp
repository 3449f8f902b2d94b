// The driver's edge cases: burst limit, XON/XOFF, ring wrap, empty and full rings.
#include "driver_fixture.h"

namespace {

// Pushes the serial driver to the limits of its two rings and its flow control on an emulated PC,
// then checks both the driver's own variables and the bytes that reached the far end. The
// DriverEdges fixture opens the port first, so those tests start with interrupts filling and
// emptying the rings. A test that needs bytes to pile up switches interrupts off or sets
// remote_stopped. Line traffic takes virtual time, so results are read after run_frames. The last
// test builds its own PC, because the base address must be changed before port_open.
const uint8_t xon = 0x11, xoff = 0x13;

class DriverEdges : public DriverTest {
  protected:
    // The base class has already built the machine and attached the peer, so port_open finds a
    // UART at 0x2F8.
    DriverEdges() { port_open(); }
    void peer_sends(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) peer.send(b, 57600);
    }
};

// Twelve bytes are needed: byte 0 leaves the ring at once, bytes 1 to 10 leave 1 to 10 waiting and
// return -1, and byte 11 makes eleven waiting and returns 0.
TEST_F(DriverEdges, EleventhWaitingByteIsQueuedButNotKicked) {
    interrupts_off(); // a burst faster than the line: nothing drains meanwhile
    for (int i = 0; i < 12; i++) {
        int16_t result = send_byte(static_cast<uint8_t>(0x40 + i));
        uint16_t waiting = tx_pending();
        SCOPED_TRACE(testing::Message() << "byte " << i << ", waiting " << waiting);
        EXPECT_EQ(waiting, i == 0 ? 0 : i) << "the first went straight to the UART";
        EXPECT_EQ(result, waiting <= 10 ? -1 : 0);
    }
    // write_position is the next free slot, so the last byte stored is one behind it; the mask
    // turns -1 into 8191 should the position have wrapped to 0.
    EXPECT_EQ(transmit_ring.bytes[(transmit_ring.write_position - 1) & 8191], 0x4B);
    interrupts_on();
    run_frames(14);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 12; i++) expected.push_back(static_cast<uint8_t>(0x40 + i));
    EXPECT_EQ(bytes_at_peer(), expected);
    EXPECT_EQ(tx_busy, 0);
}

// Bit 0 of honour decides: 1 and 3 swallow the byte as flow control, 0 and 2 store it as data.
// stopped_after is compared only for swallowed bytes.
struct FlowCase {
    uint8_t honour;
    uint8_t byte;
    bool stored;
    uint8_t stopped_after;
};

TEST_F(DriverEdges, XonXoffAreFlowControlOnlyWhileHonoured) {
    for (FlowCase c :
         {FlowCase{1, xoff, false, 1}, FlowCase{1, xon, false, 0}, FlowCase{0, xoff, true, 0},
          FlowCase{0, xon, true, 0}, FlowCase{3, xoff, false, 1}, FlowCase{2, xoff, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "honour " << int(c.honour) << " byte " << int(c.byte));
        // Start from the opposite of what the byte would set, so that a wrong change, or a missing
        // one, shows.
        remote_stopped = c.byte == xon ? 1 : 0;
        honour_xon_xoff = c.honour;
        peer_sends({c.byte});
        run_frames(1.2);
        std::vector<uint8_t> got = drain_receive_ring();
        EXPECT_EQ(got, c.stored ? std::vector<uint8_t>{c.byte} : std::vector<uint8_t>{});
        // A stored byte must leave the flag at its preset value: XON with honour 0 starts at 1 and
        // stays 1.
        uint8_t expected_stop = c.stored ? (c.byte == xon ? 1 : 0) : c.stopped_after;
        EXPECT_EQ(remote_stopped, expected_stop);
    }
}

TEST_F(DriverEdges, XoffDuringAByteLetsItCompleteAndHoldsTheRest) {
    honour_xon_xoff = 1;
    for (uint8_t b = 1; b <= 6; b++) tx_put(b);
    tx_kick();
    peer_sends({xoff}); // lands in the middle of the second byte on the line
    run_frames(10);
    std::vector<uint8_t> sent = bytes_at_peer();
    ASSERT_GE(sent.size(), 1u);
    // Fewer than six proves that XOFF took effect; the exact number depends on when it arrived.
    ASSERT_LT(sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); i++) EXPECT_EQ(sent[i], i + 1);
    EXPECT_EQ(tx_busy, 0) << "the transmitter-empty interrupt left it idle";
    // No byte is lost or doubled by the stop: what was not sent is still in the ring.
    EXPECT_EQ(tx_pending() + sent.size(), 6u);
    EXPECT_EQ(remote_stopped, 1);

    peer_sends({xon});
    run_frames(10);
    EXPECT_EQ(remote_stopped, 0);
    EXPECT_EQ(bytes_at_peer().size(), sent.size()) << "XON alone does not restart";
    tx_kick();
    run_frames(10);
    EXPECT_EQ(bytes_at_peer(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tx_pending(), 0);
}

TEST_F(DriverEdges, StopIsKeptWhenHonourIsCleared) {
    honour_xon_xoff = 1;
    peer_sends({xoff});
    run_frames(1.2);
    honour_xon_xoff = 0;
    peer_sends({xon});
    run_frames(1.2);
    EXPECT_EQ(remote_stopped, 1);
    EXPECT_EQ(drain_receive_ring(), std::vector<uint8_t>{xon});
    // -1 tells that few bytes are waiting, not that this one was sent: it stays in the ring while
    // remote_stopped is 1.
    EXPECT_EQ(send_byte(0x55), -1);
    run_frames(3);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_EQ(tx_pending(), 1);
    honour_xon_xoff = 1;
    peer_sends({xon});
    run_frames(1.2);
    EXPECT_EQ(remote_stopped, 0);
    tx_kick();
    run_frames(2);
    EXPECT_EQ(bytes_at_peer(), std::vector<uint8_t>{0x55});
}

TEST_F(DriverEdges, PositionsWrapAtTheEndOfEachRing) {
    interrupts_off();
    // Equal positions mean an empty ring, so both are moved together with interrupts off.
    transmit_ring.read_position = transmit_ring.write_position = transmit_ring_size - 2;
    receive_ring.read_position = receive_ring.write_position = receive_ring_size - 2;
    interrupts_on();
    for (uint8_t b = 0xA0; b < 0xA5; b++) send_byte(b);
    peer_sends({1, 2, 3, 4, 5});
    run_frames(8);
    EXPECT_EQ(bytes_at_peer(), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    // Five bytes used slots size-2, size-1, 0, 1 and 2, which leaves the position at 3.
    EXPECT_EQ(transmit_ring.read_position, 3);
    EXPECT_EQ(drain_receive_ring(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(receive_ring.read_position, 3);
}

TEST_F(DriverEdges, WaitingCountHoldsAcrossTheWrap) {
    interrupts_off(); // nothing drains: each byte after the first stays queued
    transmit_ring.read_position = transmit_ring.write_position = transmit_ring_size - 2;
    for (int i = 0; i < 6; i++) {
        send_byte(static_cast<uint8_t>(0xB0 + i));
        EXPECT_EQ(tx_pending(), i) << "after byte " << i;
    }
    // Six bytes from size-2 end at 4, so the first byte passed through the ring too, although it
    // was never counted as waiting.
    EXPECT_EQ(transmit_ring.write_position, 4);
    interrupts_on();
    run_frames(8);
    EXPECT_EQ(bytes_at_peer(), (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
    EXPECT_EQ(tx_pending(), 0);
}

TEST_F(DriverEdges, FullTransmitRingDropsAndCountsWithoutOverwriting) {
    remote_stopped = 1; // held by XOFF: nothing leaves the ring
    // One slot stays free to tell full from empty, so of size+1 bytes size-1 fit and 2 are
    // dropped.
    for (int i = 0; i < transmit_ring_size + 1; i++) tx_put(static_cast<uint8_t>(i * 3));
    EXPECT_EQ(transmit_overflows, 2);
    EXPECT_EQ(tx_pending(), transmit_ring_size - 1);
    for (int i = 0; i < transmit_ring_size - 1; i++)
        ASSERT_EQ(transmit_ring.bytes[i], static_cast<uint8_t>(i * 3)) << i;
}

TEST_F(DriverEdges, ReadByteOnEmptyLeavesTheCallersByte) {
    uint8_t b = 0xAA;
    EXPECT_EQ(read_byte(b), 0);
    EXPECT_EQ(b, 0xAA);
    peer_sends({0x42});
    run_frames(1.2);
    EXPECT_EQ(read_byte(b), -1);
    EXPECT_EQ(b, 0x42);
}

TEST_F(DriverEdges, FullReceiveRingDropsAndCountsWithoutOverwriting) {
    const int sent = receive_ring_size + 2;
    for (int i = 0; i < sent; i++) peer.send(static_cast<uint8_t>(i * 7), 57600);
    run_frames(sent + 2);
    // size+2 bytes arrive and size-1 fit, which leaves 3 to drop.
    EXPECT_EQ(receive_overflows, 3);
    // The loss is counted at the ring: the interrupt goes on reading the UART when the ring is
    // full, so the UART itself does not overrun.
    EXPECT_EQ(machine.uart(0x2F8)->overruns(), 0u);
    std::vector<uint8_t> got = drain_receive_ring();
    ASSERT_EQ(got.size(), receive_ring_size - 1u);
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7)) << i;
}

} // namespace

// Noise holds the IRQ line high while the transmitter empties: that rising output makes no
// edge, and the port would stay dead with tx_busy set. The tick serves it.
TEST_F(DriverEdges, ACauseRisingWhileTheLineIsHeldHighIsServedByTheTick) {
    const uint64_t tick_ns = 54925494;
    machine.board().pulse_bus_irq(3, machine.now_ns(), 2 * tick_ns);
    run_frames(1); // the pulse's own request: served, nothing pending, EOI
    for (uint8_t b = 1; b <= 4; b++) tx_put(b);
    tx_kick();
    // Three frames at 57600 are about half a millisecond, far less than a tick.
    run_frames(3);
    EXPECT_EQ(bytes_at_peer(), std::vector<uint8_t>{1}) << "no interrupt for the rest";
    run_for(machine, 3 * tick_ns);
    EXPECT_EQ(bytes_at_peer(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(tx_busy, 0);
    EXPECT_EQ(machine.uart(0x2F8)->interrupt_output(), false);
}

namespace {

// Another device at the address given for the UART: its register where the IIR would be reads
// with bit 0 clear, as if a cause were always pending. Each tick's service gives up after a
// few, with interrupts off only meanwhile, and the run goes on to time out as with no UART.
TEST(AnotherDeviceAtTheAddress, ThePrinterPortAndTheVgaEndEachServiceLikeNoUart) {
    for (uint16_t base : {0x378, 0x3C0, 0x2A0}) {
        SCOPED_TRACE(testing::Message() << "base 0x" << std::hex << base);
        zep_test::FreshPc pc(zep_test::traced_config());
        vpc::Machine& machine = pc.machine;
        PortSettings.base_address = base;
        port_open();
        EXPECT_EQ(send_byte(0x1B), -1);
        // port_open reads the IIR too, so the trace is emptied to count the ticks' reads alone.
        machine.diagnostics().clear_trace();
        idle_timer = 3;
        while (idle_timer != 0) cpu_idle();
        port_close();
        size_t iir_reads = 0;
        for (const vpc::TraceEntry& e : machine.trace())
            if (e.kind == vpc::TraceKind::port_read && e.port == base + 2) iir_reads++;
        EXPECT_GE(iir_reads, 2u) << "the tick serves";
        EXPECT_LE(iir_reads, 3u * 8) << "at most 8 causes a tick";
        // Left unset on purpose: read_byte returns 0 without touching it, and it is not read here.
        uint8_t b;
        EXPECT_EQ(read_byte(b), 0) << "nothing taken for a received byte";
        EXPECT_TRUE(machine.interrupt_flag());
        EXPECT_TRUE(machine.faults().empty());
    }
}

} // namespace
