#include "vpc/line.h"

namespace vpc {

uint64_t frame_ns(uint32_t bit_rate) {
    return 10000000000ull / bit_rate;
}

namespace {

// The sender's line level at t picoseconds after its start bit began.
int level(uint8_t byte, uint64_t bit_ps, uint64_t t) {
    uint64_t bit = t / bit_ps;
    if (bit == 0) return 0;
    if (bit <= 8) return (byte >> (bit - 1)) & 1;
    return 1; // stop bit, then idle
}

} // namespace

DecodedChars decode_at_rate(uint8_t byte, uint32_t sent_rate, uint32_t receiver_rate) {
    DecodedChars out = {};
    if (sent_rate == receiver_rate) {
        out.chars[0] = DecodedChar{byte, false};
        out.count = 1;
        return out;
    }
    const uint64_t sent_bit = 1000000000000ull / sent_rate;
    const uint64_t receiver_bit = 1000000000000ull / receiver_rate;
    const uint64_t sent_end = 10 * sent_bit;
    uint64_t cursor = 0;
    while (out.count < 12) {
        // Hunt for the line low: at the cursor, or at the next low sender bit.
        uint64_t start = cursor;
        if (level(byte, sent_bit, start) != 0) {
            uint64_t bit = (cursor + sent_bit - 1) / sent_bit;
            while (bit < 10 && level(byte, sent_bit, bit * sent_bit) != 0) bit++;
            if (bit >= 10) break;
            start = bit * sent_bit;
        }
        if (start >= sent_end) break;
        uint64_t centre = start + receiver_bit / 2;
        if (level(byte, sent_bit, centre) != 0) { // a glitch, not a start bit
            cursor = centre;
            continue;
        }
        uint8_t value = 0;
        for (int k = 1; k <= 8; k++)
            value |=
                static_cast<uint8_t>(level(byte, sent_bit, centre + k * receiver_bit) << (k - 1));
        uint64_t stop = centre + 9 * receiver_bit;
        out.chars[out.count++] = DecodedChar{value, level(byte, sent_bit, stop) == 0};
        cursor = stop;
    }
    return out;
}

} // namespace vpc
