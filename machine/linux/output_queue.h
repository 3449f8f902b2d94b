// What a tty's driver still holds to send (TIOCOUTQ), and when the UART's transmitter waits
// for it: a real device drains its queue at its own line's pace (a USB adapter slower than
// the virtual line, a line held by its far end), and every byte queued is one more that
// leaves after an XOFF. The reading is a seam of its own, so that tests feed a queue.
#pragma once
#include <stdint.h>

#include "host/queue_hold.h"

namespace linuxhost {

class OutputQueue {
  public:
    virtual ~OutputQueue() = default;
    // The bytes queued now; false when the device cannot tell (a pty: its queue is the
    // reader's, TIOCOUTQ always reads 0).
    virtual bool depth(uint32_t& bytes) = 0;
    // Whether the device's transmitter has sent its last stop bit; false when the driver
    // cannot tell (a USB adapter: an empty queue is all there is to go by).
    virtual bool transmitter_empty(bool& empty) {
        (void)empty;
        return false;
    }
    // Whether the queue is the UART's own (its depth is what the line has still to send),
    // rather than a USB adapter's, which counts the transfer in flight to the chip too.
    virtual bool is_the_uarts() const { return false; }
};

// TIOCOUTQ on a descriptor, and TIOCSERGETLSR where the driver keeps the transmitter's state
// (a UART's own register: the 8250's). A USB adapter's driver reports what its chip last
// said, if anything; one that does not say so on an idle line (made when the line is idle)
// is not asked.
class TtyOutputQueue : public OutputQueue {
  public:
    explicit TtyOutputQueue(int fd);
    bool depth(uint32_t& bytes) override;
    bool transmitter_empty(bool& empty) override;
    bool is_the_uarts() const override { return tells_transmitter_; }

  private:
    int fd_;
    bool tells_transmitter_ = false;
};

using host::QueueHold;

} // namespace linuxhost
