#include "linux/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host/printable.h"
#include "linux/tty_restore.h"
#include "linux/tty_speed.h"

namespace linuxhost {

namespace {
const uint32_t line_rates[] = {9600, 19200, 38400, 57600, 115200};
} // namespace

uint32_t tty_rate_for_divisor(uint32_t divisor, bool& exact) {
    if (divisor == 0) divisor = 65536;
    double wanted = 115200.0 / divisor;
    uint32_t best = line_rates[0];
    for (uint32_t rate : line_rates) {
        double off = rate > wanted ? rate / wanted : wanted / rate;
        double best_off = best > wanted ? best / wanted : wanted / best;
        if (off < best_off) best = rate;
    }
    exact = 115200 % divisor == 0 && 115200 / divisor == best;
    return best;
}

TtyLine::~TtyLine() {
    release();
}

bool TtyLine::open(const std::string& path, std::string& error) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
        error = path + ": not a serial device";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Two programs must never drive one modem: the tty's own exclusive mode keeps other
    // opens out, the lock catches programs (and root) that open it anyway.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = path + (errno == EWOULDBLOCK ? ": busy: another program has it open"
                                             : std::string(": cannot lock: ") + strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    locked_ = true;
    ioctl(fd_, TIOCEXCL);
    // A pty's queue is its reader's: TIOCOUTQ always reads 0 there.
    struct stat info;
    bool pty = fstat(fd_, &info) == 0 && major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
    if (!pty) queue_ = std::make_unique<TtyOutputQueue>(fd_);
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        error = path + ": cannot set the line up: " + strerror(errno);
        release();
        return false;
    }
    rate_ = 9600;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &lines); // a pty has no modem lines: nothing to raise
    // Before anything is read: a new receive trigger empties the UART's FIFO.
    latency_.lower(fd_, path);
    for (const std::string& notice : latency_.notices())
        fprintf(stderr, "zep: %s\n", host::printable(notice).c_str());
    tcflush(fd_, TCIOFLUSH);
    tty_restore_register(fd_, saved_);
    return true;
}

void TtyLine::attach(vpc::Machine& machine, uint16_t base, Note note, Note lost) {
    machine_ = &machine;
    base_ = base;
    note_ = std::move(note);
    lost_ = std::move(lost);
    machine.attach_peer(base, this);
}

void TtyLine::set_rate(uint32_t bit_rate) {
    termios t;
    flush();
    if (batches() && before_speed_change_ && machine_) before_speed_change_(machine_->now_ns());
    if (tcgetattr(fd_, &t) != 0) return lose(strerror(errno));
    // A character still leaving the tty finishes at the old speed first.
    for (int i = 0; i < 20; i++) {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) break;
        usleep(100);
    }
    cfsetispeed(&t, speed_for_rate(bit_rate));
    cfsetospeed(&t, speed_for_rate(bit_rate));
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return lose(strerror(errno));
    rate_ = bit_rate;
}

void TtyLine::follow_divisor() {
    if (dead_ || fd_ < 0 || !machine_) return;
    vpc::Uart* uart = machine_->uart(base_);
    if (!uart || uart->divisor() == divisor_) return;
    divisor_ = uart->divisor();
    bool exact = true;
    uint32_t rate = tty_rate_for_divisor(divisor_, exact);
    if (rate != rate_) set_rate(rate);
    if (note_)
        note_("tty " + path_ + ": divisor " + std::to_string(divisor_) + ", speed " +
              std::to_string(rate) + " bit/s" + (exact ? "" : " (the nearest the tty has)"));
}

uint64_t TtyLine::free_at(uint64_t now_ns) {
    if (dead_) return never; // nothing more goes out
    if (fd_ < 0 || !queue_) return 0;
    follow_divisor(); // the speed that the character will go at
    uint32_t queued = 0;
    if (!queue_->depth(queued)) return 0;
    const uint64_t frame = vpc::frame_ns(rate_);
    if (!queue_->is_the_uarts()) {
        const uint32_t in_flight = QueueHold::in_flight(frame);
        queued = queued > in_flight ? queued - in_flight : 0;
    }
    uint64_t until = hold_.hold_until(now_ns, queued, frame);
    // A queue that does not move: a wedged adapter, or a line held for good.
    if (hold_.stalled()) lose("the device takes no more characters");
    return until;
}

void TtyLine::on_char_start(const vpc::LineChar& c) {
    follow_divisor();
    if (dead_ || fd_ < 0) return;
    held_[held_count_++] = c.byte;
    if (!batches() || held_count_ == sizeof held_) flush();
}

void TtyLine::flush() {
    if (held_count_ == 0) return;
    uint8_t count = held_count_;
    held_count_ = 0;
    if (dead_ || fd_ < 0) return;
    writes_++;
    ssize_t n;
    do {
        n = write(fd_, held_, count);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        written_ += static_cast<uint64_t>(n);
        departure_.handed(time_->now_ns(), static_cast<uint32_t>(n), vpc::frame_ns(rate_));
    }
    if (n == count) return;
    // Paced at the line rate, the kernel's queue holds a few bytes: a full one means that
    // the device has stopped taking characters (a pty nobody reads; a real device's queue
    // that stands still is caught by the hold first). Dropping what the UART sent would
    // put a stream with holes on the line; it is lost.
    if (n >= 0 || errno == EAGAIN) return lose("the device takes no more characters");
    lose(strerror(errno));
}

void TtyLine::on_transmitter_empty(const vpc::LineChar& c) {
    (void)c;
    if (dead_ || fd_ < 0) return;
    flush();
    uint64_t sent = departure_.last_end_ns();
    uint64_t drained = 0;
    if (queue_ && !wait_until_device_sent(drained)) return;
    if (drained > sent) sent = drained;
    end_holds_++;
    time_->sleep_until(sent + vpc::frame_ns(rate_));
    on_ready(POLLIN);
}

// Until the device's queue is empty and, where the driver tells, its transmitter too: looked
// at a little after the last byte should have gone, then every quarter of a character, and
// less and less often once the queue has stood still for a few (a line held by its far end).
// False when it stood still so long that the device takes no more.
bool TtyLine::wait_until_device_sent(uint64_t& at_ns) {
    const uint64_t frame = vpc::frame_ns(rate_);
    uint32_t last = UINT32_MAX;
    uint64_t moved_ns = time_->now_ns();
    uint64_t look = 0;
    for (;;) {
        const uint64_t now = time_->now_ns();
        uint32_t queued = 0;
        bool empty = true;
        if (!queue_->depth(queued)) queued = 0;
        if (queued == 0 && queue_->transmitter_empty(empty) && !empty) queued = 1;
        if (queued == 0) {
            at_ns = now;
            return true;
        }
        if (queued < last) {
            last = queued;
            moved_ns = now;
            look = (queued - 1) * frame + frame / 4;
        } else if (now - moved_ns >= QueueHold::stall_ns) {
            lose("the device takes no more characters");
            return false;
        } else if (now - moved_ns >= 4 * frame) {
            look *= 2;
        } else {
            look = frame / 4;
        }
        if (look > QueueHold::longest_look_ns) look = QueueHold::longest_look_ns;
        time_->sleep_until(now + look);
    }
}

void TtyLine::on_ready(short revents) {
    if (dead_ || fd_ < 0) return;
    follow_divisor();
    if (revents & POLLIN) {
        uint8_t buffer[64];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                uint32_t rate = machine_->uart(base_)->bit_rate();
                for (ssize_t i = 0; i < n; i++) machine_->peer_arrived(base_, buffer[i], rate);
                continue;
            }
            // A raw tty without VMIN reads 0 when it has nothing: the end is EIO or a hang-up.
            if (n == 0 || errno == EAGAIN || errno == EINTR) break;
            return lose(strerror(errno));
        }
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) lose("the line was closed");
}

void TtyLine::lose(const char* reason) {
    if (dead_) return;
    end_line(reason);
    if (lost_) lost_(path_ + ": " + reason);
}

void TtyLine::go_dead() {
    end_line("the run is being ended");
}

// What the device still holds is dropped, so that nothing more leaves once the line is dead;
// a pty's reader keeps what it was given. The log says what the PC's UART sent in vain.
void TtyLine::end_line(const std::string& why) {
    if (dead_) return;
    dead_ = true;
    uint32_t queued = 0;
    if (fd_ >= 0 && queue_) {
        if (!queue_->depth(queued)) queued = 0;
        tcflush(fd_, TCOFLUSH);
    }
    never_left_ = held_count_ + queued;
    held_count_ = 0;
    if (tell_)
        tell_("tty " + path_ + ": " + why + "; " + std::to_string(never_left_) +
              " bytes the PC sent never left");
}

void TtyLine::release() {
    if (machine_) machine_->attach_peer(base_, nullptr);
    machine_ = nullptr;
    if (fd_ < 0) return;
    flush();                 // what the UART has started is on the line
    tcflush(fd_, TCIOFLUSH); // nothing still queued goes out after the program has ended
    latency_.restore();
    tcsetattr(fd_, TCSANOW, &saved_);
    ioctl(fd_, TIOCNXCL);
    if (locked_) flock(fd_, LOCK_UN);
    tty_restore_unregister(fd_);
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
}

} // namespace linuxhost
