// zep's tty line on a real device whose output queue fills (a USB adapter whose line is
// slower than the PC's, a line its far end holds): the PC's UART waits while the queue holds
// more than a byte, the program's XOFF still stops the flow within a character or two, a
// queue that stands still is looked at less and less often, and one that never moves again
// is a lost line; and when the PC's transmitter empties, the PC waits until the device's
// line can have sent the last byte and been quiet a character, so that a reply the modem
// began before it had that byte is never taken for one that came after.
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
#include "serial/fine_clock.h"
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

// Real time for the line: the machine's clock, ahead by what the line has slept (the PC's
// time stands still while the line keeps it). during_sleep sees each wait before it passes.
class TestTime : public linuxhost::LineTime {
  public:
    explicit TestTime(const vpc::Machine& machine) : machine_(machine) {}
    uint64_t now_ns() override { return machine_.now_ns() + slept_; }
    void sleep_until(uint64_t at_ns) override {
        if (during_sleep) during_sleep(now_ns(), at_ns);
        if (at_ns > now_ns()) slept_ += at_ns - now_ns();
    }
    std::function<void(uint64_t from_ns, uint64_t to_ns)> during_sleep;

  private:
    const vpc::Machine& machine_;
    uint64_t slept_ = 0;
};

// The device behind the tty: what zep writes (read from the pty's other end) goes out on a
// line of its own speed, held still from stall_from_ns to stall_to_ns. A UART's queue is what
// has not gone out yet; a USB adapter's (usb_transfer_ns set) is what has not reached its
// chip, which takes what was written at the end of each transfer period, as far as its own
// buffer of chip_buffer bytes has room.
class DeviceQueue : public linuxhost::OutputQueue {
  public:
    DeviceQueue(int master, linuxhost::LineTime& time, uint64_t frame_ns)
        : master_(master), time_(time), frame_ns_(frame_ns) {}
    bool depth(uint32_t& bytes) override {
        looks++;
        take_new();
        bytes = waiting(time_.now_ns());
        return true;
    }
    bool transmitter_empty(bool& empty) override {
        if (usb_transfer_ns) return false;
        take_new();
        empty = depth_at(time_.now_ns()) == 0;
        return true;
    }
    bool is_the_uarts() const override { return usb_transfer_ns == 0; }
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
            const uint64_t now = time_.now_ns();
            for (ssize_t i = 0; i < n; i++) {
                uint64_t start = line_free_ns_ > now ? line_free_ns_ : now;
                if (start >= stall_from_ns && start < stall_to_ns) start = stall_to_ns;
                line_free_ns_ = start == UINT64_MAX ? start : start + frame_ns_; // held for good
                ends_.push_back(line_free_ns_);
                uint64_t counted = line_free_ns_;
                if (usb_transfer_ns) {
                    counted = (now / usb_transfer_ns + 1) * usb_transfer_ns;
                    const uint64_t room = chip_buffer * frame_ns_;
                    if (start != UINT64_MAX && start > room && start - room > counted)
                        counted = start - room;
                }
                counted_.push_back(counted);
                written_at.push_back(now);
                bytes.push_back(buffer[i]);
                uint32_t now_waiting = waiting(now);
                if (now_waiting > most) most = now_waiting;
            }
        }
    }
    uint64_t last_end() const { return ends_.empty() ? 0 : ends_.back(); }
    uint32_t waiting(uint64_t now) const {
        uint32_t n = 0;
        for (size_t i = counted_.size(); i > 0 && counted_[i - 1] > now; i--) n++;
        return n;
    }
    uint64_t usb_transfer_ns = 0;
    uint32_t chip_buffer = 32;
    uint64_t stall_from_ns = UINT64_MAX, stall_to_ns = UINT64_MAX;
    uint64_t looks = 0;
    uint32_t most = 0; // the most waiting, each time a byte came
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> written_at;

  private:
    int master_;
    linuxhost::LineTime& time_;
    uint64_t frame_ns_;
    uint64_t line_free_ns_ = 0;
    std::vector<uint64_t> ends_;    // when each byte's stop bit leaves the device's line
    std::vector<uint64_t> counted_; // until when each counts in the queue
};

class TtyHold : public ::testing::Test {
  protected:
    // A device whose queue the tty reads; with reads_queue false, a pty's reader that still
    // stands for a line of device_frame_ns (what the tty cannot see, it estimates).
    void start(uint64_t device_frame_ns, bool reads_queue = true) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string error;
        ASSERT_TRUE(tty.open(ptsname(master), error)) << error;
        auto test_time = std::make_unique<TestTime>(machine);
        time = test_time.get();
        tty.keep_time_with(std::move(test_time));
        auto fed = std::make_unique<DeviceQueue>(master, *time, device_frame_ns);
        device = fed.get();
        if (reads_queue)
            tty.read_queue_with(std::move(fed));
        else
            pty_reader = std::move(fed);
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
    TestTime* time = nullptr;
    DeviceQueue* device = nullptr;
    std::unique_ptr<DeviceQueue> pty_reader;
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

// A USB adapter's queue holds the transfer on its way to the chip: one that keeps up with its
// line is never held, and the stream takes the line's time; one whose line is slower is held
// once its queue is beyond a transfer's worth, and never holds more than may follow an XOFF.
class TtyUsb : public TtyHold, public ::testing::WithParamInterface<bool> {};

TEST_P(TtyUsb, AnAdapterIsHeldOnlyWhenItFallsBehindItsLine) {
    const bool keeps_up = GetParam();
    const uint64_t line_frame = keeps_up ? pc_frame : vpc::frame_ns(38400);
    start(line_frame);
    device->usb_transfer_ns = 1'000'000;
    const uint32_t count = 2000;
    send(count, 5'000'000'000);
    expect_stream_whole(count);
    EXPECT_TRUE(lost.empty()) << lost;
    EXPECT_LE(device->most, linuxhost::QueueHold::in_flight(pc_frame) + 2)
        << "never more queued than may follow an XOFF";
    const uint64_t took = device->last_end() - device->written_at.front();
    if (keeps_up) {
        EXPECT_EQ(tty.queue_hold().holds(), 0u) << "held for a transfer in flight";
        EXPECT_GE(device->most, 4u) << "the transfers were in the queue";
        EXPECT_LT(took, count * line_frame + count * line_frame / 100) << "the line's pace";
    } else {
        EXPECT_GT(tty.queue_hold().holds(), 0u);
        EXPECT_GE(took, count * line_frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, TtyUsb, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "keeps_up" : "slower_line");
                         });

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

// A line that dies (the device stopped taking characters, or the run is being ended) holds
// the PC's transmitter for good: the program's stream stops where the line died, and the one
// line for the log says how many of the bytes the UART sent never left.
class TtyDead : public TtyHold, public ::testing::WithParamInterface<bool> {};

TEST_P(TtyDead, TheTransmitterIsHeldForGoodAndTheLogSaysWhatNeverLeft) {
    const bool pty = GetParam();
    start(pc_frame, !pty);
    std::string told;
    tty.tell_end_with([&](const std::string& text) { told = text; });
    if (!pty) device->stall_from_ns = time->now_ns() + 50 * pc_frame;
    send(pty ? 200 : 1000, pty ? 1'000'000'000 : 10'000'000'000);
    const vpc::Uart& uart = *machine.uart(com2);
    if (pty) {
        ASSERT_EQ(device->bytes.size(), 200u);
        while (queued < 230 && tx_pending() <= 10) tx_put(pattern(queued++));
        tx_kick();
        cpu_idle(); // started, held for the next write
        tty.go_dead();
    } else {
        ASSERT_FALSE(lost.empty());
    }
    const uint64_t never_left = tty.never_left();
    EXPECT_EQ(told, "tty " + std::string(ptsname(master)) + ": " +
                        (pty ? "the run is being ended" : "the device takes no more characters") +
                        "; " + std::to_string(never_left) + " bytes the PC sent never left");
    const uint64_t sent_then = uart.bytes_sent();
    device->take_new();
    const size_t taken_then = device->bytes.size();
    for (int turn = 0; turn < 2000; turn++) {
        while (queued < 2000 && tx_pending() <= 10) tx_put(pattern(queued++));
        tx_kick();
        cpu_idle();
        tty.flush();
    }
    EXPECT_LE(uart.bytes_sent(), sent_then + 1) << "only the character on the line ends";
    EXPECT_FALSE(uart.lsr() & 0x20) << "the next byte waits in the holding register";
    device->take_new();
    EXPECT_EQ(device->bytes.size(), taken_then) << "nothing reached the device after it died";
    if (pty)
        EXPECT_EQ(never_left, uart.bytes_sent() - device->bytes.size()) << "the held bytes";
    else
        EXPECT_EQ(never_left, device->waiting(time->now_ns())) << "the device's queue";
    EXPECT_GT(never_left, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, TtyDead, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "pty_run_ended" : "device_stuck");
                         });

// The verdict's rule at the end of a stream, as the verdict wait keeps it: a reply counts
// once the line was quiet two characters after the transmitter took the last byte. The modem
// replies a quarter of a character before, or half a character after, its line has been
// quiet one character past the device's last stop bit; on each device the PC must see the
// first as early and the second as in time.
struct EndOfStream {
    const char* name;
    bool reads_queue;         // false: a pty, its bytes written in batches as its clock runs ahead
    uint64_t device_frame_ns; // the device's own line
    uint64_t end_stall_ns;    // its far end holds the last bytes this long
};

void PrintTo(const EndOfStream& c, std::ostream* os) {
    *os << c.name;
}

const EndOfStream ends_of_stream[] = {
    {"pty", false, pc_frame, 0},
    {"slower_device", true, vpc::frame_ns(38400), 0},
    {"line_held_at_the_end", true, pc_frame, 20'000'000},
};

class TtyEnd : public TtyHold,
               public ::testing::WithParamInterface<std::tuple<EndOfStream, bool>> {};

TEST_P(TtyEnd, AReplyCountsOnlyOnceTheDevicesLineWasQuietACharacter) {
    const EndOfStream c = std::get<0>(GetParam());
    const bool early = std::get<1>(GetParam());
    start(c.device_frame_ns, c.reads_queue);
    const uint32_t count = 120;
    const uint8_t reply = 20;
    const uint64_t pty_lead_ns = 1'400'000;
    uint64_t reply_at = UINT64_MAX, next_flush = 0;
    bool replied = false, asleep = false;
    // The modem: it takes what has been written, and replies once the time has come.
    auto modem_turn = [&](uint64_t upto) {
        while (device->bytes.size() < tty.bytes_written()) { // the pty's own carrying
            pollfd p = {master, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 1000), 1);
            device->take_new();
        }
        if (reply_at == UINT64_MAX && device->bytes.size() == count)
            reply_at = device->last_end() + (early ? pc_frame * 3 / 4 : pc_frame * 3 / 2);
        if (replied || reply_at > upto) return;
        replied = true;
        ASSERT_EQ(write(master, &reply, 1), 1);
        pollfd p = {tty.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
        if (!asleep) tty.on_ready(p.revents); // while the line sleeps, it reads for itself
    };
    time->during_sleep = [&](uint64_t, uint64_t to) {
        asleep = true;
        modem_turn(to);
        asleep = false;
    };
    auto turn = [&] {
        if (!c.reads_queue && time->now_ns() >= next_flush) { // a look at the descriptors
            tty.flush();
            next_flush = time->now_ns() + pty_lead_ns;
        }
        cpu_idle();
        modem_turn(time->now_ns());
    };
    while (queued < count) {
        while (queued < count && tx_pending() <= 10) tx_put(pattern(queued++));
        if (c.end_stall_ns && queued == count && device->stall_from_ns == UINT64_MAX) {
            device->stall_from_ns = time->now_ns();
            device->stall_to_ns = time->now_ns() + c.end_stall_ns;
        }
        tx_kick();
        turn();
    }
    const int32_t reply_clocks = 2 * static_cast<int32_t>(fine_clocks_per_character());
    FineTime emptied;
    bool in_time = false;
    uint8_t got = 0;
    const uint64_t give_up = machine.now_ns() + 500'000'000;
    while (!rx_get(got) && machine.now_ns() < give_up) {
        if (!in_time && tx_emptied_since_last_byte(emptied))
            in_time = quiet_for(emptied, reply_clocks);
        else
            turn();
    }
    expect_stream_whole(count);
    ASSERT_TRUE(replied);
    EXPECT_EQ(got, reply);
    EXPECT_EQ(in_time, !early) << (early ? "a reply before the line was quiet was in time"
                                         : "a reply after a quiet line was early");
    EXPECT_EQ(tty.end_holds(), 1u);
    EXPECT_TRUE(lost.empty()) << lost;
}

INSTANTIATE_TEST_SUITE_P(Devices, TtyEnd,
                         ::testing::Combine(::testing::ValuesIn(ends_of_stream), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<TtyEnd::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_early" : "_in_time");
                         });

} // namespace
