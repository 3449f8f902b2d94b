/*
 * Asks a tty's driver, by ioctl, what it still has to send.
 */
#include "linux/output_queue.h"

#include <sys/ioctl.h>

namespace linuxhost {

TtyOutputQueue::TtyOutputQueue(int fd) : fd_(fd) {
    unsigned int lsr = 0;
    tells_transmitter_ = ioctl(fd_, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) != 0;
}

// On failure bytes keeps the caller's value, so the result must be checked before it is used.
bool TtyOutputQueue::depth(uint32_t& bytes) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return false;
    bytes = static_cast<uint32_t>(queued);
    return true;
}

bool TtyOutputQueue::transmitter_empty(bool& empty) {
    if (!tells_transmitter_) return false;
    unsigned int lsr = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0) return false;
    empty = (lsr & TIOCSER_TEMT) != 0;
    return true;
}

} // namespace linuxhost
