#include "modem/flash_writer.h"

namespace modem {

FlashWriter::FlashWriter(uint64_t byte_ns, uint32_t page_bytes, uint64_t page_ns, bool instant)
    : byte_ns_(byte_ns), page_bytes_(page_bytes ? page_bytes : 1), page_ns_(page_ns),
      instant_(instant) {}

uint64_t FlashWriter::cost_of_byte(uint64_t number) const {
    return byte_ns_ + (number % page_bytes_ == 0 ? page_ns_ : 0);
}

uint64_t FlashWriter::time_fill_reaches(uint32_t level, uint64_t now) const {
    if (fill_ <= level) return now;
    uint64_t t = next_done_;
    uint64_t number = written_ + 1;
    for (uint32_t left = fill_ - 1; left > level; --left) t += cost_of_byte(++number);
    return t;
}

} // namespace modem
