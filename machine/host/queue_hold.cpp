#include "host/queue_hold.h"

namespace host {

uint32_t QueueHold::in_flight(uint64_t frame_ns) {
    const uint64_t bytes = frame_ns ? (transfer_ns + frame_ns - 1) / frame_ns : 0;
    return bytes < most_in_flight ? static_cast<uint32_t>(bytes) : most_in_flight;
}

uint64_t QueueHold::hold_until(uint64_t now_ns, uint32_t queued, uint64_t frame_ns) {
    if (queued > most_queued_) most_queued_ = queued;
    if (queued <= most_before_start) {
        holding_ = false;
        return 0;
    }
    holds_++;
    if (!holding_ || queued < last_depth_) {
        // Draining: look again when it should be down to one at the tty's speed.
        holding_ = true;
        moved_ns_ = now_ns;
        look_ns_ = (queued - most_before_start) * frame_ns;
    } else {
        if (now_ns - moved_ns_ >= stall_ns) {
            stalled_ = true;
            return 0;
        }
        look_ns_ *= 2; // standing still: held by its far end, or wedged
    }
    last_depth_ = queued;
    if (look_ns_ < frame_ns) look_ns_ = frame_ns;
    if (look_ns_ > longest_look_ns) look_ns_ = longest_look_ns;
    return now_ns + look_ns_;
}

} // namespace host
