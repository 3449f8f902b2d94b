#pragma once
#include <stdint.h>

namespace modem {

// The modem's input buffer and the flash writes that drain it. Each byte takes byte_ns to
// write, and every page_bytes-th byte adds page_ns for programming the page. With instant
// writes the buffer never holds anything.
class FlashWriter {
  public:
    FlashWriter() = default;
    FlashWriter(uint64_t byte_ns, uint32_t page_bytes, uint64_t page_ns, bool instant);

    // Bring the writes up to time t.
    void advance(uint64_t t) {
        if (!nothing_done_by(t)) write_until(t);
    }
    // Whether advance(t) has nothing to do, as for most bytes: the writes are still busy with
    // a byte or a page, or there is nothing to write.
    bool nothing_done_by(uint64_t t) const { return fill_ == 0 || next_done_ > t; }
    // One byte has come in at time t (after advance(t)).
    void push(uint64_t t) {
        if (fill_ != 0) { // behind the byte being written, as most bytes are
            ++fill_;
            return;
        }
        if (instant_) {
            count_written();
            return;
        }
        next_done_ = t + cost_of_next_byte();
        fill_ = 1;
    }
    uint32_t fill() const { return fill_; }
    uint64_t written() const { return written_; }
    // When the buffer will hold at most `level` bytes if nothing more arrives.
    uint64_t time_fill_reaches(uint32_t level, uint64_t now) const;

  private:
    void write_until(uint64_t t);
    uint64_t cost_of_byte(uint64_t number) const; // number counts written bytes from 1
    // The cost of the byte after the written ones.
    uint64_t cost_of_next_byte() const {
        return byte_ns_ + (in_page_ + 1 == page_bytes_ ? page_ns_ : 0);
    }
    void count_written() {
        ++written_;
        if (++in_page_ == page_bytes_) in_page_ = 0;
    }

    uint64_t byte_ns_ = 0;
    uint32_t page_bytes_ = 1;
    uint64_t page_ns_ = 0;
    bool instant_ = true;
    uint32_t fill_ = 0;
    uint64_t written_ = 0;
    uint32_t in_page_ = 0;   // written_ % page_bytes_
    uint64_t next_done_ = 0; // when the byte being written is done (valid while fill_ > 0)
};

} // namespace modem
