// The virtual UART's line end bound to a real tty (/dev/ttyS*, /dev/ttyUSB*, a pty): set
// raw, 8N1, no flow control in the kernel, DTR and RTS raised, taken exclusively.
// On a real device each character is handed to the tty as the UART's shift register starts
// it, and the shift register waits while the kernel's output queue holds more than a byte,
// so that an XOFF stops the flow as fast as on a PC. A pty has no line behind it: what
// its reader gets, it gets at once, so the characters that start in one turn of the clock
// go in one write (the clock runs a few characters ahead of real time, as a UART with a
// small FIFO would, and so they leave before an XOFF that they bring about).
// When the UART's transmitter empties, the PC is kept until the tty's line can have sent the
// last byte and then been quiet a character, and what came meanwhile is taken in: the
// virtual PC runs ahead of real time, so a reply the modem began before it had the last
// byte would otherwise reach the program after a quiet line that never was.
#pragma once
#include <stdint.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "linux/line_departure.h"
#include "linux/line_time.h"
#include "linux/output_queue.h"
#include "linux/serial_latency.h"
#include "vpc/machine.h"

namespace linuxhost {

class TtyLine : public vpc::LinePeer {
  public:
    using Note = std::function<void(const std::string& text)>;

    TtyLine() : vpc::LinePeer(true) {}
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    // Opens and takes the device, asking its driver for the lowest receive latency; what it
    // could not lower is a line each on standard error. False with "PATH: reason" in error.
    bool open(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Wires the tty to the UART at base. `note` gets a line for the trace at every speed
    // change; `lost` the one message when the device goes away.
    void attach(vpc::Machine& machine, uint16_t base, Note note, Note lost);
    // Reads what the tty has (its descriptor was ready with revents).
    void on_ready(short revents);
    // Brings the tty's speed to the UART's divisor when the program has changed it.
    void follow_divisor();
    // Hands the tty what has started on the line since the last call.
    void flush();
    // Whether characters wait for flush() (a pty) rather than go as they start.
    bool batches() const { return !queue_; }
    // The output queue's reading (tests feed one): from now on characters go as they start
    // and the transmitter waits while the queue holds more than a byte.
    void read_queue_with(std::unique_ptr<OutputQueue> queue) { queue_ = std::move(queue); }
    // The real time that the line's waits run in (tests give one of their own).
    void keep_time_with(std::unique_ptr<LineTime> time) { time_ = std::move(time); }
    // Called with the machine's time before the tty's speed changes, when characters go in
    // batches: the clock ahead of real time waits, so that the reader has had the characters
    // sent at the old speed for the time they took before the speed it reads them at changes.
    void before_speed_change(std::function<void(uint64_t machine_ns)> wait) {
        before_speed_change_ = std::move(wait);
    }
    // From now on the line is silent both ways (the run is being ended). The UART sends
    // nothing more, and what the device still holds never leaves.
    void go_dead();
    // Gets the one line that says why the line died and how many bytes never left (the
    // log's).
    void tell_end_with(Note tell) { tell_ = std::move(tell); }
    uint64_t never_left() const { return never_left_; }
    // Settings, lock and descriptor given back; safe to call more than once.
    void release();

    const QueueHold& queue_hold() const { return hold_; }
    uint64_t bytes_written() const { return written_; }
    uint64_t writes() const { return writes_; }
    uint64_t end_holds() const { return end_holds_; }

    // vpc::LinePeer
    void on_char(const vpc::LineChar& c) override { (void)c; }
    void on_char_start(const vpc::LineChar& c) override;
    uint64_t free_at(uint64_t now_ns) override;
    void on_transmitter_empty(const vpc::LineChar& c) override;

  private:
    void set_rate(uint32_t bit_rate);
    bool wait_until_device_sent(uint64_t& at_ns);
    void lose(const char* reason);
    void end_line(const std::string& why);

    int fd_ = -1;
    std::string path_;
    termios saved_ = {};
    bool locked_ = false;
    SerialLatency latency_;
    vpc::Machine* machine_ = nullptr;
    uint16_t base_ = 0;
    Note note_, lost_, tell_;
    std::function<void(uint64_t)> before_speed_change_;
    uint32_t rate_ = 0;    // the tty's speed now
    uint32_t divisor_ = 0; // the UART's divisor that it was set from
    bool dead_ = false;
    std::unique_ptr<OutputQueue> queue_; // none on a pty
    QueueHold hold_;
    std::unique_ptr<LineTime> time_ = std::make_unique<MonotonicLineTime>();
    LineDeparture departure_;
    uint8_t held_[32] = {}; // started, not yet written
    uint8_t held_count_ = 0;
    uint64_t written_ = 0;
    uint64_t writes_ = 0;
    uint64_t end_holds_ = 0;
    uint64_t never_left_ = 0;
};

// The bit rate a divisor gives, made one the tty has: the nearest of the standard rates.
uint32_t tty_rate_for_divisor(uint32_t divisor, bool& exact);

} // namespace linuxhost
