#include "modem/flash_writer.h"

#include <algorithm>

namespace modem {

FlashWriter::FlashWriter(uint64_t byte_ns, uint32_t page_bytes, uint64_t page_ns, bool instant)
    : byte_ns_(byte_ns), page_bytes_(page_bytes ? page_bytes : 1), page_ns_(page_ns),
      instant_(instant) {}

// The head byte is done by t. Within a page every byte costs byte_ns but the page's last,
// which adds page_ns: the plain bytes done by t are counted with one division, not one by one.
void FlashWriter::write_until(uint64_t t) {
    uint64_t last = next_done_; // when the last byte written was done
    for (;;) {
        --fill_;
        ++written_;
        if (++in_page_ == page_bytes_) in_page_ = 0;
        if (fill_ == 0) break;
        const uint32_t plain = page_bytes_ - 1 - in_page_; // bytes before the page's last
        const uint64_t fit = byte_ns_ == 0 ? plain : (t - last) / byte_ns_;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({fit, plain, fill_}));
        last += n * byte_ns_;
        fill_ -= n;
        written_ += n;
        in_page_ += n;
        if (fill_ == 0) break;
        const uint64_t next = last + cost_of_next_byte();
        if (next > t) {
            next_done_ = next;
            return;
        }
        last = next; // the page's last byte, with its pause, or a plain one when n ran out
    }
    next_done_ = last;
}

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
