// The serial line between a UART and its peer.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "vpc/clock.h"

namespace vpc {

struct LineChar {
    uint8_t byte;
    uint32_t bit_rate;
    uint64_t start_ns, end_ns;
};

// The far end of a line: gets every character the PC's UART sends, at its end time.
class LinePeer {
  public:
    // A peer that paces the line (a real device with an output queue of its own) says so, and
    // is told when each character starts and asked before it does; the others are not.
    explicit LinePeer(bool paces_line = false) : paces_line_(paces_line) {}
    virtual ~LinePeer() = default;
    bool paces_line() const { return paces_line_; }
    virtual void on_char(const LineChar& c) = 0;
    // The character has started on the line (its end is c.end_ns): a real line must send it
    // while the UART's shift register does.
    virtual void on_char_start(const LineChar& c) { (void)c; }
    // When this end can take the next character: a time after now_ns keeps the line busy
    // until then; now_ns or earlier, at once; never, not again (the line is dead: the
    // character waits in the UART for good and nothing more goes out).
    static const uint64_t never = UINT64_MAX;
    virtual uint64_t free_at(uint64_t now_ns) { return now_ns; }
    // The UART's transmitter has emptied: c was its last character. A peer whose line runs
    // in real time may keep the PC here until its own line has sent c, so that the
    // transmitter is never empty before the far end can have had the last byte.
    virtual void on_transmitter_empty(const LineChar& c) { (void)c; }

  private:
    bool paces_line_;
};

// 10 bit times (start, 8 data, stop) at the rate.
uint64_t frame_ns(uint32_t bit_rate);

struct DecodedChar {
    uint8_t byte;
    bool framing_error;
};

struct DecodedChars {
    DecodedChar chars[12];
    uint8_t count;
};

// What a receiver at receiver_rate makes of one character sent at sent_rate:
// the sender's waveform sampled at the receiver's bit centres.
DecodedChars decode_at_rate(uint8_t byte, uint32_t sent_rate, uint32_t receiver_rate);

struct PendingChar {
    uint64_t end_ns;
    uint32_t bit_rate;
    uint8_t byte;
};

// The peer's characters on their way, in order of their end times: a ring
// that grows by doubling, so the steady state allocates nothing.
class PendingChars {
  public:
    bool empty() const { return count_ == 0; }
    uint64_t next_end() const { return count_ ? ring_[head_].end_ns : UINT64_MAX; }
    void push(const PendingChar& c) {
        if (count_ == ring_.size()) grow();
        ring_[(head_ + count_) & (ring_.size() - 1)] = c;
        count_++;
    }
    PendingChar pop() {
        PendingChar c = ring_[head_];
        head_ = (head_ + 1) & (ring_.size() - 1);
        count_--;
        return c;
    }

  private:
    void grow() {
        std::vector<PendingChar> bigger(ring_.empty() ? 16 : ring_.size() * 2);
        for (size_t i = 0; i < count_; i++) bigger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
        ring_.swap(bigger);
        head_ = 0;
    }
    std::vector<PendingChar> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

class Clock;
class Diagnostics;
class Uart;

// The line between a UART and its peer, both ways. It carries the UART's characters to the
// peer, and decides whether the next may start: a peer that paces the line keeps it busy, the
// character waits in the UART's holding register, and the line tells the UART when it is
// free. The peer's characters arrive at the UART at their end times.
class Line final : public TimedSource {
  public:
    Line(Clock& clock, Diagnostics& diagnostics) : clock_(clock), diagnostics_(diagnostics) {}
    void connect(Uart* uart, uint8_t source) {
        uart_ = uart;
        source_ = source;
    }

    void attach_peer(LinePeer* peer) {
        peer_ = peer;
        paced_ = peer && peer->paces_line();
        dead_ = false;
    }
    // --- the UART's side
    // Whether a character may start now; if not, the line calls Uart::line_free when it may.
    bool may_start() { return !paced_ || paced_start(); }
    void started(const LineChar& c) {
        if (paced_) peer_->on_char_start(c);
    }
    // The character's last bit has gone out: it is the peer's.
    void sent(const LineChar& c);
    // Nothing follows c: the transmitter is empty.
    void emptied(const LineChar& c) {
        if (paced_) peer_->on_transmitter_empty(c);
    }
    // A character waits for the line to be free.
    bool holding_transmitter() const { return free_at_ != UINT64_MAX || dead_; }

    // --- the peer's side
    // Characters are queued and sent back to back.
    void peer_send(uint8_t byte, uint32_t bit_rate);
    // A character from a real line that has already come in whole: it reaches the UART now,
    // or one frame after the one before it, whichever is later.
    void peer_arrived(uint8_t byte, uint32_t bit_rate);
    // When the peer's last queued character ends.
    uint64_t peer_free_ns() const { return peer_free_ns_; }

    // The earlier of the line's coming free and the next arrival.
    uint64_t next_time() const override {
        const uint64_t arrival = pending_.next_end();
        return free_at_ < arrival ? free_at_ : arrival;
    }
    void run() override;

  private:
    bool paced_start();
    void queue_arrival(const PendingChar& c);
    void arrive();

    Clock& clock_;
    Diagnostics& diagnostics_;
    Uart* uart_ = nullptr;
    uint8_t source_ = 0; // the line's number at the clock
    LinePeer* peer_ = nullptr;
    bool paced_ = false;            // the peer paces the line
    bool dead_ = false;             // the peer's line is gone: nothing starts again
    uint64_t free_at_ = UINT64_MAX; // when a paced line held a character back: ask again then
    uint64_t peer_free_ns_ = 0;
    PendingChars pending_;
};

} // namespace vpc
