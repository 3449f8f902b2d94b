// When the bytes handed to a tty have left its line. A driver's output queue tells only part
// of it: a USB adapter's counts the transfer in flight and not the chip's own buffer, a pty
// has none. What holds everywhere is that bytes cannot leave faster than the line: each
// ends a character time after it was handed over or after the one before it, whichever is
// later.
#pragma once
#include <stdint.h>

namespace linuxhost {

class LineDeparture {
  public:
    // count bytes handed over at at_ns, frame_ns each on the line.
    void handed(uint64_t at_ns, uint32_t count, uint64_t frame_ns);
    // The earliest the last byte handed over can have left.
    uint64_t last_end_ns() const { return last_end_ns_; }
    // The bytes that the line can still be sending at now_ns.
    uint32_t on_line_at(uint64_t now_ns, uint64_t frame_ns) const;

  private:
    uint64_t last_end_ns_ = 0;
};

} // namespace linuxhost
