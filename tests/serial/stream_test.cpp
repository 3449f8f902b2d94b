// Long streams both ways at 115,200 bit/s with the line kept busy, under many
// interleavings: every byte arrives, in order, none lost.
#include <functional>

#include "driver_fixture.h"
#include "replay.h"

namespace {

uint8_t pattern_pc(uint32_t i) {
    return static_cast<uint8_t>(i * 131 + (i >> 8));
}
uint8_t pattern_peer(uint32_t i) {
    return static_cast<uint8_t>(i * 73 + (i >> 11) + 5);
}

// Checks what the PC sends, and keeps a few characters of its own queued ahead of the line.
class StreamPeer : public vpc::LinePeer {
  public:
    StreamPeer(vpc::Machine& machine, uint32_t length) : machine_(machine), length_(length) {
        machine.attach_peer(0x2F8, this);
        refill();
    }
    void on_char(const vpc::LineChar& c) override {
        if (c.bit_rate != 115200 || c.byte != pattern_pc(received_)) mismatches++;
        received_++;
    }
    uint32_t received() const { return received_; }
    uint32_t mismatches = 0;

  private:
    void refill() {
        while (sent_ < length_ &&
               machine_.peer_line_free_ns(0x2F8) < machine_.now_ns() + 3 * frame_)
            machine_.peer_send(0x2F8, pattern_peer(sent_++), 115200);
        if (sent_ < length_)
            machine_.schedule(machine_.now_ns() + 2 * frame_, [this] { refill(); });
    }
    vpc::Machine& machine_;
    uint32_t length_;
    uint32_t sent_ = 0;
    uint32_t received_ = 0;
    const uint64_t frame_ = vpc::frame_ns(115200);
};

struct StreamResult {
    uint32_t pc_received = 0;
    uint32_t pc_mismatches = 0;
    uint32_t peer_received = 0;
    uint32_t peer_mismatches = 0;
    uint32_t uart_overruns = 0;
    uint64_t virtual_ns = 0;
    std::vector<uint64_t> interrupt_times;
};

StreamResult run_stream(uint64_t seed, uint32_t length, bool trace,
                        bool tick_hook_with_interrupts_on = false) {
    vpc::MachineConfig config;
    config.seed = seed;
    config.trace = trace;
    config.tick_hook_with_interrupts_on = tick_hook_with_interrupts_on;
    zep_test::FreshPc pc(config);
    vpc::Machine& machine = pc.machine;
    PortSettings.divisor = 1;
    port_open();
    StreamPeer peer(machine, length);
    StreamResult result;
    uint32_t queued = 0;
    const uint64_t deadline = machine.now_ns() + uint64_t(length) * 2 * vpc::frame_ns(115200);
    while ((result.pc_received < length || peer.received() < length) &&
           machine.now_ns() < deadline) {
        while (queued < length && tx_pending() <= 10) tx_put(pattern_pc(queued++));
        tx_kick();
        uint8_t b;
        while (rx_get(b)) {
            if (b != pattern_peer(result.pc_received)) result.pc_mismatches++;
            result.pc_received++;
        }
        cpu_idle();
    }
    port_close();
    result.peer_received = peer.received();
    result.peer_mismatches = peer.mismatches;
    result.uart_overruns = machine.uart(0x2F8)->overruns();
    result.virtual_ns = machine.now_ns();
    for (const vpc::TraceEntry& e : machine.trace())
        if (e.kind == vpc::TraceKind::interrupt) result.interrupt_times.push_back(e.time_ns);
    return result;
}

void expect_intact(const StreamResult& r, uint32_t length, uint64_t seed) {
    const std::string replay = replay::note(seed);
    EXPECT_EQ(r.pc_received, length) << replay;
    EXPECT_EQ(r.peer_received, length) << replay;
    EXPECT_EQ(r.pc_mismatches, 0u) << replay;
    EXPECT_EQ(r.peer_mismatches, 0u) << replay;
    EXPECT_EQ(r.uart_overruns, 0u) << replay;
    EXPECT_EQ(receive_overflows, 0);
    EXPECT_EQ(transmit_overflows, 0);
}

TEST(Stream, ShortStreamIntactUnderAHundredSeeds) {
    const uint32_t length = 16 * 1024;
    for (uint64_t seed = 1; seed <= 100; seed++)
        expect_intact(run_stream(seed, length, false), length, seed);
}

// A BIOS that calls the tick hook with interrupts on: the UART's interrupt, taken inside the
// tick's service of the UART, would read RBR under it (a byte taken twice) unless the
// service holds interrupts off.
TEST(Stream, IntactWhenTheBiosCallsTheTickHookWithInterruptsOn) {
    const uint32_t length = 256 * 1024;
    for (uint64_t seed = 1; seed <= 4; seed++)
        expect_intact(run_stream(seed, length, false, true), length, seed);
}

// A hundred seeds over the whole mebibyte, in blocks of ten so that the test
// runner can spread them over the cores.
class MebibyteStream : public ::testing::TestWithParam<uint64_t> {};

TEST_P(MebibyteStream, IntactEachWayWithTheLineBusy) {
    const uint32_t length = 1024 * 1024;
    for (uint64_t seed = GetParam() * 10 + 1; seed <= GetParam() * 10 + 10; seed++) {
        StreamResult r = run_stream(seed, length, false);
        expect_intact(r, length, seed);
        // Busy line: within 1% of back-to-back characters.
        EXPECT_LT(r.virtual_ns, uint64_t(length) * vpc::frame_ns(115200) / 100 * 101)
            << replay::note(seed);
    }
}

INSTANTIATE_TEST_SUITE_P(SeedBlocks, MebibyteStream, ::testing::Range<uint64_t>(0, 10),
                         [](const auto& info) {
                             return "seeds_from_" + std::to_string(info.param);
                         });

TEST(Stream, SeedsChangeTheInterleavingButNotTheResult) {
    const uint32_t length = 2000;
    StreamResult a = run_stream(1, length, true);
    StreamResult a_again = run_stream(1, length, true);
    StreamResult b = run_stream(2, length, true);
    expect_intact(a, length, 1);
    expect_intact(b, length, 2);
    EXPECT_EQ(a.interrupt_times, a_again.interrupt_times) << "same seed, same run";
    EXPECT_NE(a.interrupt_times, b.interrupt_times);
}

} // namespace
