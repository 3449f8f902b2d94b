/*
 * Keeps one end time: each batch starts when the one before has ended.
 */
#include "linux/line_departure.h"

namespace linuxhost {

void LineDeparture::handed(uint64_t at_ns, uint32_t count, uint64_t frame_ns) {
    const uint64_t start = last_end_ns_ > at_ns ? last_end_ns_ : at_ns;
    last_end_ns_ = start + count * frame_ns;
}

uint32_t LineDeparture::on_line_at(uint64_t now_ns, uint64_t frame_ns) const {
    if (last_end_ns_ <= now_ns || frame_ns == 0) return 0;
    // Rounded up, so a partly sent character counts: 2500 ns left at 1000 ns each gives 3.
    return static_cast<uint32_t>((last_end_ns_ - now_ns + frame_ns - 1) / frame_ns);
}

} // namespace linuxhost
