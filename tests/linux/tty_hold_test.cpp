// zep's tty line on a real device whose output queue fills (a USB adapter whose line is
// slower than the PC's, a line its far end holds): the PC's UART waits while the queue holds
// more than a byte, the program's XOFF still stops the flow within a character or two, a
// queue that stands still is looked at less and less often, and one that never moves again
// is a lost line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fresh_pc.h"
#include "linux/tty_line.h"
#include "platform/hardware.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "vpc/machine.h"

namespace {

const uint16_t com2 = 0x2F8;
const uint64_t pc_frame = vpc::frame_ns(115200);
const uint8_t xoff = 0x13, xon = 0x11;

uint8_t pattern(uint32_t i) {
    return static_cast<uint8_t>(i * 131 + (i >> 8));
}

// The device behind the tty: what zep writes (read from the pty's other end) goes out on a
// line of its own speed, held still from stall_from_ns to stall_to_ns; the depth is what has
// not gone out yet.
class DeviceQueue : public linuxhost::OutputQueue {
  public:
    DeviceQueue(int master, const vpc::Machine& machine, uint64_t frame_ns)
        : master_(master), machine_(machine), frame_ns_(frame_ns) {}
    bool depth(uint32_t& bytes) override {
        looks++;
        take_new();
        bytes = waiting(machine_.now_ns());
        return true;
    }
    // What had not left the device at `at_ns`, once everything written is taken in.
    uint32_t depth_at(uint64_t at_ns) {
        take_new();
        uint32_t n = 0;
        for (uint64_t end : ends_)
            if (end > at_ns) n++;
        return n;
    }
    void take_new() {
        uint8_t buffer[256];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; i++) {
                uint64_t start =
                    line_free_ns_ > machine_.now_ns() ? line_free_ns_ : machine_.now_ns();
                if (start >= stall_from_ns && start < stall_to_ns) start = stall_to_ns;
                line_free_ns_ = start == UINT64_MAX ? start : start + frame_ns_; // held for good
                ends_.push_back(line_free_ns_);
                written_at.push_back(machine_.now_ns());
                bytes.push_back(buffer[i]);
                uint32_t now_waiting = waiting(machine_.now_ns());
                if (now_waiting > most) most = now_waiting;
            }
        }
    }
    uint32_t waiting(uint64_t now) const {
        uint32_t n = 0;
        for (size_t i = ends_.size(); i > 0 && ends_[i - 1] > now; i--) n++;
        return n;
    }
    uint64_t stall_from_ns = UINT64_MAX, stall_to_ns = UINT64_MAX;
    uint64_t looks = 0;
    uint32_t most = 0; // the most waiting, each time a byte came
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> written_at;

  private:
    int master_;
    const vpc::Machine& machine_;
    uint64_t frame_ns_;
    uint64_t line_free_ns_ = 0;
    std::vector<uint64_t> ends_;
};

class TtyHold : public ::testing::Test {
  protected:
    void start(uint64_t device_frame_ns) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string error;
        ASSERT_TRUE(tty.open(ptsname(master), error)) << error;
        auto fed = std::make_unique<DeviceQueue>(master, machine, device_frame_ns);
        device = fed.get();
        tty.read_queue_with(std::move(fed));
        PortSettings.divisor = 1;
        port_open();
        tty.attach(machine, com2, nullptr, [this](const std::string& text) { lost = text; });
    }
    ~TtyHold() override {
        tty.release();
        if (master >= 0) close(master);
    }
    // The program's send loop: the ring kept full, the line served, until `count` have
    // reached the device or the time is up. `each_turn` runs on every pass.
    void send(uint32_t count, uint64_t for_ns, const std::function<void()>& each_turn = {}) {
        uint64_t until = machine.now_ns() + for_ns;
        while (device->bytes.size() < count && machine.now_ns() < until && lost.empty()) {
            while (queued < count && tx_pending() <= 10) tx_put(pattern(queued++));
            tx_kick();
            if (each_turn) each_turn();
            cpu_idle();
            device->take_new();
        }
    }
    // A byte from the modem, as zep takes it: written to the pty, read when it is ready.
    void modem_sends(uint8_t byte) {
        ASSERT_EQ(write(master, &byte, 1), 1);
        pollfd p = {tty.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
        tty.on_ready(p.revents);
    }
    void expect_stream_whole(uint32_t count) {
        ASSERT_EQ(device->bytes.size(), count);
        for (uint32_t i = 0; i < count; i++)
            ASSERT_EQ(device->bytes[i], pattern(i)) << "byte " << i;
    }

    zep_test::FreshPc pc;
    vpc::Machine& machine = pc.machine;
    linuxhost::TtyLine tty;
    int master = -1;
    DeviceQueue* device = nullptr;
    uint32_t queued = 0;
    std::string lost;
};

TEST_F(TtyHold, ADeviceSlowerThanThePcHoldsAByteOrTwoAndTakesTheWholeStream) {
    start(vpc::frame_ns(38400)); // the adapter's real line at a third of the PC's speed
    const uint32_t count = 600;
    send(count, 2'000'000'000);
    expect_stream_whole(count);
    EXPECT_LE(device->most, 2u) << "the kernel's queue at most a byte or two";
    EXPECT_GT(tty.queue_hold().holds(), 0u) << "the device was slower: the UART waited";
    EXPECT_TRUE(lost.empty()) << lost;
    // Paced by the device, the stream takes its line's time, not the PC's.
    uint64_t took = device->written_at.back() - device->written_at.front();
    EXPECT_GT(took, (count - 3) * vpc::frame_ns(38400));
    // One look at the queue per character, and a few while a character waits: no spinning.
    EXPECT_LT(device->looks, 3u * count);
}

TEST_F(TtyHold, AnXoffStopsTheFlowWithinACharacterOrTwoWhileTheDeviceIsSlow) {
    start(vpc::frame_ns(57600));
    honour_xon_xoff = 1;
    const uint32_t count = 400;
    send(150, 1'000'000'000);
    ASSERT_EQ(device->bytes.size(), 150u);
    uint64_t at = machine.now_ns();
    modem_sends(xoff);
    size_t before = device->bytes.size();
    uint32_t queued_then = device->depth_at(at);
    send(count, 200'000'000); // the program would go on; the XOFF holds it
    size_t after = device->bytes.size() - before;
    EXPECT_LE(after, 1u) << "written after the XOFF";
    EXPECT_LE(queued_then + after, 3u) << "left on the device's line after the XOFF";
    modem_sends(xon);
    send(count, 2'000'000'000);
    expect_stream_whole(count);
    EXPECT_LE(device->most, 2u);
}

TEST_F(TtyHold, ALineHeldForASecondIsLookedAtSeldomAndThenServedWhole) {
    start(pc_frame);
    const uint32_t count = 300;
    uint64_t t0 = machine.now_ns();
    device->stall_from_ns = t0 + 100 * pc_frame;
    device->stall_to_ns = device->stall_from_ns + 1'000'000'000;
    uint64_t looks_before = 0;
    send(count, 3'000'000'000, [&] {
        if (machine.now_ns() < device->stall_from_ns) looks_before = device->looks;
    });
    expect_stream_whole(count);
    EXPECT_TRUE(lost.empty()) << lost;
    EXPECT_LE(device->most, 2u);
    // A second of a still queue: at most a hundred looks (and a few while it backs off).
    uint64_t looks_after_stall = device->looks - looks_before;
    EXPECT_LT(looks_after_stall, count + 130u);
    EXPECT_GE(device->written_at.back(), device->stall_to_ns);
}

TEST_F(TtyHold, AQueueThatNeverMovesAgainIsALostLine) {
    start(pc_frame);
    device->stall_from_ns = machine.now_ns() + 50 * pc_frame;
    send(1000, 10'000'000'000);
    EXPECT_EQ(lost, std::string(ptsname(master)) + ": the device takes no more characters");
    EXPECT_LT(device->bytes.size(), 60u);
    EXPECT_LT(machine.now_ns(), device->stall_from_ns + 2 * linuxhost::QueueHold::stall_ns)
        << "given up within the stall's limit";
    EXPECT_LT(device->looks, 60u + 300u) << "looked at a still queue at most 100 times a second";
}

} // namespace
