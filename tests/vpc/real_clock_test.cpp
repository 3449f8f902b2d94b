// The virtual PC bound to a clock outside it: idle turns wait for the next event instead of
// jumping to it, the clock follows the outside reading, and characters from a real line
// come in one frame apart.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc/real_clock.h"
#include "vpc_driver.h"

namespace {

// Runs the machine against a scripted outside clock. An idle turn asks wait_until for the time of
// the next event and gets back a reading that may be later, while deliver is the point where a
// test brings in characters from outside. The tests check that the machine handles overdue events
// one by one, and that received characters keep the spacing of a real line. The last test uses no
// outside clock and checks what an attached peer is told.
const uint16_t com2 = 0x2F8;
// One BIOS tick is 65536 counts of the PC's 1193182 Hz timer, about 54.9 ms.
const double tick_s = 65536.0 / 1193182.0;
const uint64_t tick_ns = static_cast<uint64_t>(tick_s * 1e9);

// Real time as a test decides it: each wait ends `late_ns` after the time asked for.
class ScriptedClock : public vpc::RealClock {
  public:
    uint64_t wait_until(uint64_t at_ns) override {
        asked.push_back(at_ns);
        reading = at_ns + late_ns;
        return reading;
    }
    void deliver() override {
        if (on_deliver) on_deliver();
    }
    uint64_t late_ns = 0;
    uint64_t reading = 0;
    std::vector<uint64_t> asked;
    std::function<void()> on_deliver;
};

class StartRecorder : public vpc::LinePeer {
  public:
    StartRecorder() : vpc::LinePeer(true) {}
    void on_char(const vpc::LineChar& c) override { ends.push_back(c.end_ns); }
    // Keeps the whole character, since its announced end is later compared with the time on_char
    // reports.
    void on_char_start(const vpc::LineChar& c) override { starts.push_back(c); }
    std::vector<vpc::LineChar> starts;
    std::vector<uint64_t> ends;
};

vpc::MachineConfig with_clock(vpc::RealClock& clock) {
    vpc::MachineConfig config;
    // Only a pointer is kept, so the clock must outlive the machine; the tests declare it first
    // for that reason.
    config.real_clock = &clock;
    config.max_hold_windows = 0;
    return config;
}

// Sets the rate to 115200 / divisor: 1 gives 115200, 12 gives 9600. The 0x80 turns offsets 0 and 1
// into the divisor latch; until 0x03 closes it, offset 0 would not reach the received data.
void set_divisor(uint8_t divisor) {
    io_write(com2 + 3, 0x80);
    io_write(com2 + 0, divisor);
    io_write(com2 + 1, 0);
    io_write(com2 + 3, 0x03);
}

TEST(RealClock, IdleTurnsWaitForEachTickAndNeverRunBehind) {
    ScriptedClock clock;
    vpc::Machine machine(with_clock(clock));
    machine.bind();
    for (int i = 0; i < 5; i++) cpu_idle();
    ASSERT_EQ(clock.asked.size(), 5u);
    // Times are absolute from zero, so wait i ends at tick i + 1; the 1 ns tolerance covers
    // rounding to whole nanoseconds.
    for (size_t i = 0; i < clock.asked.size(); i++)
        EXPECT_NEAR(static_cast<double>(clock.asked[i]), (i + 1) * tick_s * 1e9, 1.0)
            << "wait " << i << " is not for the next tick";
    EXPECT_EQ(machine.bios().ticks(), 5u);
    EXPECT_GE(machine.now_ns(), clock.reading);
}

TEST(RealClock, AWaitThatEndsLateStepsToTheNextEventOnlyAndTheTurnsAfterCatchUp) {
    ScriptedClock clock;
    clock.late_ns = 3 * tick_ns + 1000; // the host was busy elsewhere
    vpc::Machine machine(with_clock(clock));
    machine.bind();
    // The wait is for tick 1 but the reading is just past tick 4. The turn may still take only
    // tick 1, which leaves the machine behind the reading; the next two turns take ticks 2 and 3.
    cpu_idle();
    EXPECT_EQ(machine.bios().ticks(), 1u) << "one tick at a time, each taken before the next";
    EXPECT_LT(machine.now_ns(), clock.reading);
    cpu_idle();
    cpu_idle();
    EXPECT_EQ(machine.bios().ticks(), 3u);
}

TEST(RealClock, CharactersDueDuringALateWaitEachGetTheirInterruptWindow) {
    ScriptedClock clock;
    // Six frames late means all three characters are overdue when the wait ends. Taken in one
    // step, they would overrun the receiver before the loop could read.
    clock.late_ns = 6 * vpc::frame_ns(115200);
    vpc::Machine machine(with_clock(clock));
    machine.bind();
    set_divisor(1);
    machine.peer_send(com2, 0x31, 115200);
    machine.peer_send(com2, 0x32, 115200);
    machine.peer_send(com2, 0x33, 115200);
    std::vector<uint8_t> read;
    for (int turn = 0; turn < 10 && read.size() < 3; turn++) {
        cpu_idle();
        if (io_read(com2 + 5) & 0x01) read.push_back(io_read(com2 + 0));
    }
    EXPECT_EQ(read, (std::vector<uint8_t>{0x31, 0x32, 0x33}));
    EXPECT_EQ(machine.uart(com2)->overruns(), 0u);
}

TEST(RealClock, CharactersFromARealLineArriveOneFrameApartAndOverrunWhenNotRead) {
    ScriptedClock clock;
    vpc::Machine machine(with_clock(clock));
    machine.bind();
    set_divisor(1);
    bool sent = false;
    clock.on_deliver = [&] {
        // Deliver can be called on later turns too; the flag keeps the characters from being sent
        // again.
        if (sent) return;
        sent = true;
        for (uint8_t b : {0x41, 0x42, 0x43}) machine.peer_arrived(com2, b, 115200);
    };
    cpu_idle(); // the three came in one read of the tty
    EXPECT_EQ(io_read(com2 + 5) & 0x01, 0x01) << "the first is there at once";
    EXPECT_EQ(io_read(com2 + 0), 0x41);
    run_for(machine, vpc::frame_ns(115200) + 1000);
    EXPECT_EQ(io_read(com2 + 0), 0x42) << "the second, one frame later";
    run_for(machine, vpc::frame_ns(115200) + 1000);
    EXPECT_EQ(io_read(com2 + 0), 0x43);
    EXPECT_EQ(machine.uart(com2)->overruns(), 0u);

    sent = false;
    clock.on_deliver = [&] {
        if (sent) return;
        sent = true;
        for (uint8_t b : {0x61, 0x62, 0x63}) machine.peer_arrived(com2, b, 115200);
    };
    run_for(machine, 3 * vpc::frame_ns(115200) + tick_ns); // nobody reads
    // 0x61 finds the receiver empty; 0x62 and 0x63 each arrive on an unread character, hence two.
    EXPECT_EQ(machine.uart(com2)->overruns(), 2u);
}

TEST(RealClock, APeerIsToldWhenACharacterStartsAndWhenItEnds) {
    vpc::Machine machine;
    machine.bind();
    StartRecorder peer;
    machine.attach_peer(com2, &peer);
    set_divisor(12);
    uint64_t written_at = machine.now_ns();
    io_write(com2 + 0, 0x55);
    ASSERT_EQ(peer.starts.size(), 1u);
    EXPECT_EQ(peer.starts[0].byte, 0x55);
    EXPECT_EQ(peer.starts[0].bit_rate, 9600u);
    EXPECT_GE(peer.starts[0].start_ns, written_at);
    EXPECT_TRUE(peer.ends.empty()) << "the character has only started";
    run_for(machine, vpc::frame_ns(9600) + 1000);
    ASSERT_EQ(peer.ends.size(), 1u);
    EXPECT_EQ(peer.ends[0], peer.starts[0].end_ns);
    // The peer is declared after the machine and so destroyed before it; detaching leaves the
    // machine no pointer to a dead object.
    machine.attach_peer(com2, nullptr);
}

} // namespace
