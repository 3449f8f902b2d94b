// The serial line between a UART and its peer.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>
namespace vpc {

struct LineChar {
    uint8_t byte;
    uint32_t bit_rate;
    uint64_t start_ns, end_ns;
};

// The far end of a line: gets every character the PC's UART sends, at its end time.
class LinePeer {
  public:
    // A peer that overrides on_char_start or hold_until says so: the others are asked nothing
    // when a character starts, which saves two calls a character on the busiest path.
    explicit LinePeer(bool watches_starts = false) : watches_starts_(watches_starts) {}
    virtual ~LinePeer() = default;
    bool watches_starts() const { return watches_starts_; }
    virtual void on_char(const LineChar& c) = 0;
    // The character has started on the line (its end is c.end_ns): for a real line, which
    // must send it while the UART's shift register does.
    virtual void on_char_start(const LineChar& c) { (void)c; }
    // Asked before the UART's shift register starts a character: a time after now_ns holds
    // the transmitter until then (the character waits in the holding register, THRE clear,
    // as with a line that will not take it), when it asks again; 0 lets it start.
    virtual uint64_t hold_until(uint64_t now_ns) {
        (void)now_ns;
        return 0;
    }

  private:
    bool watches_starts_;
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

struct Line {
    LinePeer* peer = nullptr;
    uint64_t peer_free_ns = 0; // when the peer's last queued character ends
    PendingChars pending;
    uint64_t next_end() const { return pending.next_end(); }
};

} // namespace vpc
