/*
 * Moves characters both ways between a UART and its peer on the virtual clock. On the way out, a
 * peer that paces the line can hold a character back until a later time, and a finished character
 * is recorded before the peer gets it. On the way in, each character is given an end time and
 * waits in a ring until run() delivers it, resampled if the two rates differ. Whenever a due time
 * is set, source_busy tells the clock.
 */
#include "vpc/line.h"

#include "vpc/diagnostics.h"
#include "vpc/uart.h"

namespace vpc {

uint64_t frame_ns(uint32_t bit_rate) {
    // Whole nanoseconds, the fraction dropped: 1,041,666 at 9600 bits per second. The rate must
    // not be 0.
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
    // Works in picoseconds to keep rounding small over a frame. Example: 0xFF sent at 1200 and
    // received at 2400 has a low start bit two receiver bits long, so the first data sample is
    // still low and the result is 0xFE.
    const uint64_t sent_bit = 1000000000000ull / sent_rate;
    const uint64_t receiver_bit = 1000000000000ull / receiver_rate;
    const uint64_t sent_end = 10 * sent_bit;
    uint64_t cursor = 0;
    // The limit is the size of out.chars.
    while (out.count < 12) {
        // Hunt for the line low: at the cursor, or at the next low sender bit.
        uint64_t start = cursor;
        if (level(byte, sent_bit, start) != 0) {
            // The cursor is in a high bit, so the search starts at the next bit boundary. If no
            // low bit is left, only stop and idle remain.
            uint64_t bit = (cursor + sent_bit - 1) / sent_bit;
            while (bit < 10 && level(byte, sent_bit, bit * sent_bit) != 0) bit++;
            if (bit >= 10) break;
            start = bit * sent_bit;
        }
        if (start >= sent_end) break;
        uint64_t centre = start + receiver_bit / 2;
        // Low for less than half a receiver bit. At a quarter of the sender's rate, 0xFF is high
        // again by the centre, so no character comes of it.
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
        // The hunt resumes at the stop sample, so a line still low there counts at once as a new
        // start bit.
        cursor = stop;
    }
    return out;
}

bool Line::paced_start() {
    const uint64_t now = clock_.now_ns();
    const uint64_t free = peer_->free_at(now);
    if (free <= now) return true;
    // No time is set with the clock here: the line stays dead until attach_peer clears the flag.
    if (free == LinePeer::never) {
        dead_ = true;
        return false;
    }
    free_at_ = free;
    clock_.source_busy(source_, free);
    return false;
}

void Line::sent(const LineChar& c) {
    if (diagnostics_.tracing())
        diagnostics_.record(TraceEntry{TraceKind::line_to_peer, clock_.now_ns(), uart_->base(),
                                       c.byte, 0, c.bit_rate, c.start_ns, c.end_ns, nullptr,
                                       nullptr});
    // Observed before the peer is called, so that anything the peer does in answer comes later in
    // the record.
    diagnostics_.observe_line(LineEvent{uart_->base(), true, c.byte, c.bit_rate, c.end_ns});
    if (peer_) peer_->on_char(c);
}

void Line::queue_arrival(const PendingChar& c) {
    // Both callers pass an end no earlier than the previous one, which keeps the ring sorted
    // without a search.
    peer_free_ns_ = c.end_ns;
    pending_.push(c);
    clock_.source_busy(source_, c.end_ns);
}

void Line::peer_send(uint8_t byte, uint32_t bit_rate) {
    const uint64_t now = clock_.now_ns();
    // Two bytes sent at time 0 at 9600 end at 1,041,666 and 2,083,332 ns.
    const uint64_t start = peer_free_ns_ > now ? peer_free_ns_ : now;
    queue_arrival(PendingChar{start + frame_ns(bit_rate), bit_rate, byte});
}

void Line::peer_arrived(uint8_t byte, uint32_t bit_rate) {
    uint64_t end = peer_free_ns_ + frame_ns(bit_rate);
    // The character is already complete, so after a quiet line it ends now, with no frame time
    // added.
    if (end < clock_.now_ns()) end = clock_.now_ns();
    queue_arrival(PendingChar{end, bit_rate, byte});
}

// At equal times the line comes free before a character arrives.
void Line::run() {
    if (free_at_ <= pending_.next_end()) {
        // Cleared before the call, because the UART may ask to start again within it and
        // paced_start may then set a new time.
        free_at_ = UINT64_MAX;
        uart_->line_free();
        return;
    }
    arrive();
}

// A receiver at another rate than the sender's samples the sender's waveform: it may make
// several characters of one, the further ones one receiver frame apart.
void Line::arrive() {
    Uart& uart = *uart_;
    const uint64_t now = clock_.now_ns();
    const PendingChar c = pending_.pop();
    if (c.bit_rate == uart.bit_rate()) { // the common case: the character as it was sent
        if (diagnostics_.tracing())
            diagnostics_.record(TraceEntry{TraceKind::line_to_pc, now, uart.base(), c.byte, c.byte,
                                           c.bit_rate, now - uart.frame_time_ns(), now, nullptr,
                                           nullptr});
        uart.receive(c.byte, false);
        return;
    }
    DecodedChars got = decode_at_rate(c.byte, c.bit_rate, uart.bit_rate());
    if (diagnostics_.tracing())
        diagnostics_.record(TraceEntry{TraceKind::line_to_pc, now, uart.base(),
                                       got.count ? got.chars[0].byte : c.byte, c.byte, c.bit_rate,
                                       now - frame_ns(c.bit_rate), now, nullptr, nullptr});
    // Every low stretch was too short for a start bit, so the UART receives nothing.
    if (got.count == 0) return;
    uart.receive(got.chars[0].byte, got.chars[0].framing_error);
    const uint64_t frame = uart.frame_time_ns();
    for (uint8_t i = 1; i < got.count; i++)
        clock_.post(now + i * frame, EventKind::line_rx_extra, uart.index(), got.chars[i].byte,
                    got.chars[i].framing_error);
}

} // namespace vpc
