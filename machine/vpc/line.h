// The serial line between a UART and its peer.
#pragma once
#include <stdint.h>

namespace vpc {

struct LineChar {
    uint8_t byte;
    uint32_t bit_rate;
    uint64_t start_ns, end_ns;
};

// The far end of a line: gets every character the PC's UART sends, at its end time.
class LinePeer {
  public:
    virtual ~LinePeer() = default;
    virtual void on_char(const LineChar& c) = 0;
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

struct Line {
    LinePeer* peer = nullptr;
    uint64_t peer_free_ns = 0; // when the peer's last queued character ends
};

} // namespace vpc
