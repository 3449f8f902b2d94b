// The virtual UART's line end bound to a Windows COM port: opened exclusively (Windows
// shares no COM port), 8N1 with the driver's own flow control off, DTR and RTS raised, the
// driver's buffers asked small, and every read and write overlapped, so that one thread
// waits for a byte, a written batch and the clock together.
// On a real port each character is handed to the driver as the UART's shift register
// starts it, and the shift register waits while the driver's output queue (cbOutQue) holds
// more than a byte, so that an XOFF stops the flow as fast as on a PC. Under Wine, whose
// COM port is a Unix tty and here a pty with no queue to read, the characters that start in
// one turn of the clock go in one write, as zep does on a pty.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

#include "host/device_problem.h"
#include "host/queue_hold.h"
#include "vpc/machine.h"

namespace winhost {

class ComLine : public vpc::LinePeer {
  public:
    using Note = std::function<void(const std::string& text)>;

    ComLine();
    ~ComLine() override;
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;

    // Opens and takes the port (a path from com_device_path). False with the problem and
    // its one line in error.
    bool open(const std::string& path, host::DeviceProblem& problem, std::string& error);
    const std::string& name() const { return name_; }

    // The events a wait must end on: a read done, a comm event, a write done.
    static const int event_count = 3;
    void* event(int i) const { return events_[i]; }

    // Wires the port to the UART at base. `note` gets a line for the trace at every speed
    // change; `lost` the one message when the port goes away.
    void attach(vpc::Machine& machine, uint16_t base, Note note, Note lost);
    // One of the events was signalled: what has come is handed to the UART, what waits to
    // be written goes.
    void on_ready();
    // Brings the port's speed to the UART's divisor when the program has changed it.
    void follow_divisor();
    // Hands the port what has started on the line since the last call.
    void flush();
    // Whether characters wait for flush() (no queue to read) rather than go as they start.
    bool batches() const { return !queue_readable_; }
    // Called with the machine's time before the speed changes, when characters go in
    // batches (see TtyLine::before_speed_change).
    void before_speed_change(std::function<void(uint64_t machine_ns)> wait) {
        before_speed_change_ = std::move(wait);
    }
    // From now on the line is silent both ways (the run is being ended).
    void go_dead();
    // Settings put back, port closed; safe to call more than once.
    void release();

    const host::QueueHold& queue_hold() const { return hold_; }
    uint64_t bytes_written() const { return written_; }
    uint64_t writes() const { return writes_; }

    // vpc::LinePeer
    void on_char(const vpc::LineChar& c) override { (void)c; }
    void on_char_start(const vpc::LineChar& c) override;
    uint64_t free_at(uint64_t now_ns) override;

  private:
    struct Port; // the Win32 handle, the saved settings, the overlapped operations

    void read_what_came();
    bool write_done(bool wait);
    void start_write();
    void set_rate(uint32_t bit_rate);
    void lose(const std::string& reason);

    Port* port_;
    void* events_[event_count] = {};
    std::string name_;
    vpc::Machine* machine_ = nullptr;
    uint16_t base_ = 0;
    Note note_, lost_;
    std::function<void(uint64_t)> before_speed_change_;
    uint32_t rate_ = 0;
    uint32_t divisor_ = 0;
    bool dead_ = false;
    bool queue_readable_ = true;
    host::QueueHold hold_;
    uint8_t held_[32] = {}; // started, not yet handed to the driver
    uint8_t held_count_ = 0;
    uint64_t written_ = 0;
    uint64_t writes_ = 0;
};

// What a failed CreateFile on a COM port means.
host::DeviceProblem problem_for_open_error(unsigned long error);
// The system's own words for an error code, on one line.
std::string system_message(unsigned long error);

} // namespace winhost
