// The virtual UART's line end bound to a real tty (/dev/ttyS*, /dev/ttyUSB*, a pty): set
// raw, 8N1, no flow control in the kernel, DTR and RTS raised, taken exclusively; each
// character handed to the tty as the UART's shift register starts it, so the kernel's
// output queue holds a byte or two and an XOFF stops the flow as fast as on a PC.
#pragma once
#include <stdint.h>
#include <termios.h>

#include <functional>
#include <string>

#include "vpc/machine.h"

namespace linuxhost {

class TtyLine : public vpc::LinePeer {
  public:
    using Note = std::function<void(const std::string& text)>;

    TtyLine() = default;
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    // Opens and takes the device. False with "PATH: reason" in error.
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
    // From now on the line is silent both ways (the run is being ended).
    void go_dead();
    // Settings, lock and descriptor given back; safe to call more than once.
    void release();

    uint32_t most_queued() const { return most_queued_; } // TIOCOUTQ before a write
    uint64_t bytes_written() const { return written_; }

    // vpc::LinePeer
    void on_char(const vpc::LineChar& c) override { (void)c; }
    void on_char_start(const vpc::LineChar& c) override;

  private:
    void set_rate(uint32_t bit_rate);
    void lose(const char* reason);

    int fd_ = -1;
    std::string path_;
    termios saved_ = {};
    bool locked_ = false;
    vpc::Machine* machine_ = nullptr;
    uint16_t base_ = 0;
    Note note_, lost_;
    uint32_t rate_ = 0;    // the tty's speed now
    uint32_t divisor_ = 0; // the UART's divisor that it was set from
    bool dead_ = false;
    bool is_pty_ = false;  // a pty's queue is the reader's: TIOCOUTQ always says 0
    uint8_t held_[4] = {}; // started, not yet written
    uint8_t held_count_ = 0;
    uint32_t most_queued_ = 0;
    uint64_t written_ = 0;
};

// The bit rate a divisor gives, made one the tty has: the nearest of the standard rates.
uint32_t tty_rate_for_divisor(uint32_t divisor, bool& exact);

} // namespace linuxhost
