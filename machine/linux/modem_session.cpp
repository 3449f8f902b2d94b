/*
 * Runs the simulated modem against a descriptor in one loop. What the modem transmits is queued
 * with the time its last bit ends, and wake_at holds its single timer. run sends what is due,
 * fires the timer, logs the news, then sleeps until the next deadline or input; take_input passes
 * the bytes read to hear, which gives them to the modem. All times count from the session's
 * construction.
 */
#include "linux/modem_session.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "linux/monotonic_clock.h"
#include "vpc/line.h"

namespace linuxhost {

namespace {
const uint8_t xoff = 0x13, xon = 0x11;
const uint64_t never = ~uint64_t{0};
} // namespace

ModemSession::ModemSession(int fd, std::function<uint32_t()> pc_rate,
                           const modem::ModemOptions& options, ModemLog& log)
    : fd_(fd), pc_rate_(std::move(pc_rate)), log_(log), start_ns_(monotonic_ns()),
      modem_(*this, options) {}

uint64_t ModemSession::now_ns() const {
    return monotonic_ns() - start_ns_;
}

void ModemSession::transmit(uint8_t byte, uint32_t bit_rate) {
    uint64_t now = now_ns();
    // Characters follow each other without overlap: with the line busy until 5 ms, one of 1 ms
    // handed over at 3 ms ends at 6 ms. End times in the queue therefore never decrease, and
    // next_deadline and send_due need look only at its front.
    uint64_t start = line_free_ns_ > now ? line_free_ns_ : now;
    line_free_ns_ = start + vpc::frame_ns(bit_rate);
    outgoing_.push_back(Outgoing{byte, bit_rate, line_free_ns_});
}

uint64_t ModemSession::transmit_idle_at() const {
    uint64_t now = now_ns();
    return line_free_ns_ > now ? line_free_ns_ : now;
}

void ModemSession::wake_at(uint64_t t_ns) {
    // There is one timer: a new time replaces the one before it.
    wake_ns_ = t_ns;
}

uint64_t ModemSession::next_deadline() const {
    uint64_t next = wake_ns_;
    if (!outgoing_.empty() && outgoing_.front().end_ns < next) next = outgoing_.front().end_ns;
    return next;
}

// A character reaches the PC when its stop bit is over. A PC listening at another rate
// reads it as its receiver would; a connection that carries no rate reads it as sent.
void ModemSession::put_on_line(const Outgoing& c) {
    uint32_t pc = pc_rate_ ? pc_rate_() : 0;
    uint8_t bytes[12];
    size_t count = 0;
    if (pc == 0 || pc == c.bit_rate) {
        bytes[count++] = c.byte;
    } else {
        vpc::DecodedChars got = vpc::decode_at_rate(c.byte, c.bit_rate, pc);
        for (uint8_t i = 0; i < got.count; i++) bytes[count++] = got.chars[i].byte;
    }
    // Flow control follows the byte the modem sent, even if the PC's rate turns it into something
    // else or the write fails.
    if (c.byte == xoff) {
        xoff_out_ = true;
        after_xoff_ = 0;
        // This entry is the one hear updates through back(), so it must exist whenever xoff_out_
        // is set.
        figures_.after_each_xoff.push_back(0);
    } else if (c.byte == xon) {
        xoff_out_ = false;
    }
    if (count == 0) return;
    ssize_t written = write(fd_, bytes, count);
    // A write of 1 byte out of 3 adds 2, and a failed one adds all 3; nothing is sent again.
    if (written < static_cast<ssize_t>(count))
        figures_.sent_dropped += static_cast<uint32_t>(count - (written > 0 ? written : 0));
}

void ModemSession::send_due(uint64_t now) {
    while (!outgoing_.empty() && outgoing_.front().end_ns <= now) {
        Outgoing c = outgoing_.front();
        outgoing_.pop_front();
        put_on_line(c);
    }
}

void ModemSession::hear(uint8_t byte, uint64_t now) {
    if (xoff_out_) {
        figures_.after_each_xoff.back() = ++after_xoff_;
        if (after_xoff_ > figures_.most_after_xoff) figures_.most_after_xoff = after_xoff_;
    }
    const modem::ModemRecord& r = modem_.record();
    // Which payload a byte belonged to shows only in which counter on_char moved, so both are
    // noted before the call.
    uint32_t loader_before = r.loader.chars_received, code_before = r.code.chars_received;
    uint32_t rate = pc_rate_ ? pc_rate_() : 0;
    modem_.on_char(byte, rate != 0 ? rate : modem_.listening_rate(), now);
    if (r.loader.chars_received != loader_before) {
        if (figures_.loader_first_ns == 0) figures_.loader_first_ns = now;
        figures_.loader_last_ns = now;
    }
    if (r.code.chars_received != code_before) {
        if (figures_.code_first_ns == 0) figures_.code_first_ns = now;
        figures_.code_last_ns = now;
    }
}

// False when the PC has hung up.
bool ModemSession::take_input(uint64_t now) {
    uint8_t buffer[256];
    // Reads until the descriptor has no more, so it must be non-blocking: on a blocking one the
    // last read would hold up the modem's timers.
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            if (static_cast<uint32_t>(n) > figures_.largest_read)
                figures_.largest_read = static_cast<uint32_t>(n);
            for (ssize_t i = 0; i < n; i++) hear(buffer[i], now);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false; // end of file, or EIO: the slave's last holder has closed it
    }
}

SessionEnd ModemSession::run(const sigset_t& wait_mask, const volatile sig_atomic_t& stop) {
    for (;;) {
        // The stop signal should be blocked except inside ppoll, which lets it in with wait_mask;
        // one arriving between this test and an ordinary wait would go unnoticed.
        if (stop) return SessionEnd::stopped;
        uint64_t now = now_ns();
        uint64_t due = next_deadline();
        if (due <= now && now - due > figures_.latest_wake_ns) figures_.latest_wake_ns = now - due;
        send_due(now);
        if (wake_ns_ <= now) {
            // Cleared before the call, so that a new wake_at made from on_timer is kept.
            wake_ns_ = never;
            modem_.on_timer(now);
        }
        log_.update(modem_.record(), now);
        uint64_t next = next_deadline();
        now = now_ns();
        // Time has passed since the top of the loop; a deadline already reached would make the
        // unsigned subtraction below wrap into a huge wait.
        if (next <= now) continue;
        timespec timeout;
        const timespec* wait = nullptr;
        if (next != never) {
            uint64_t left = next - now;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000ULL);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000ULL);
            wait = &timeout;
        }
        pollfd p = {fd_, POLLIN, 0};
        int ready = ppoll(&p, 1, wait, &wait_mask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return SessionEnd::failed;
        }
        if (ready == 0) continue;
        // Input is tested before the hang-up, so bytes the PC sent just before closing are still
        // read.
        if (p.revents & POLLIN) {
            if (!take_input(now_ns())) {
                // The loop's own update will not run again, so this one logs what the last bytes
                // brought about.
                log_.update(modem_.record(), now_ns());
                return SessionEnd::hung_up;
            }
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return SessionEnd::hung_up;
        }
    }
}

} // namespace linuxhost
