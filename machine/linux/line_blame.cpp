/*
 * Decides whether a failed identification shows the traces of a tty that changed speed too late. A
 * change from 19200 to 9600 bit/s opens a window, in which pc_received passes over the first byte
 * and keeps the next four at most. The window's framing errors are counted when the identification
 * ends: at the fourth kept byte, at the next change to 19200, or in finish. Call finish before
 * verdict, which only reads what those steps stored.
 */
#include "linux/line_blame.h"

#include <linux/serial.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include <set>

#include "status/run_state.h"
#include "vpc/line.h"

namespace linuxhost {

namespace {

const uint32_t probe_rate = 19200, answer_rate = 9600;

// Every byte a receiver at the answer's rate can make of one character sent at sent_rate.
std::set<uint8_t> filler_at(uint32_t sent_rate) {
    std::set<uint8_t> bytes;
    for (int b = 0; b < 256; b++) {
        vpc::DecodedChars got =
            vpc::decode_at_rate(static_cast<uint8_t>(b), sent_rate, answer_rate);
        for (uint8_t i = 0; i < got.count; i++) bytes.insert(got.chars[i].byte);
    }
    return bytes;
}

} // namespace

void LineBlame::tty_speed(uint32_t bit_rate) {
    // A repeated report of the same rate is no change, so it can neither open a window nor set the
    // run's rate.
    if (bit_rate == rate_) return;
    if (window_ && bit_rate == probe_rate) end_identification(); // the next handshake
    if (rate_ == probe_rate && bit_rate == answer_rate) {
        window_ = true;
        answer_seen_ = false;
        ended_ = false;
        window_errors_ = framing_errors_now_();
        run_rate_ = 0;
        ident_count_ = 0;
        // Only the first change away from 9600 sets the run's rate: 19200, 9600, 115200 gives
        // 115200, and later changes leave it until a new window opens.
        framing_errors_ = 0;
    } else if (window_ && rate_ == answer_rate && run_rate_ == 0) {
        run_rate_ = bit_rate;
    }
    rate_ = bit_rate;
}

void LineBlame::pc_received(uint8_t byte) {
    if (!window_ || ended_) return;
    if (!answer_seen_) {
        answer_seen_ = true;
        return;
    }
    ident_[ident_count_++] = byte;
    // The fourth byte sets ended_, which turns later bytes away above, so the index never passes
    // 3.
    if (ident_count_ == sizeof ident_) end_identification();
}

void LineBlame::finish() {
    if (window_) end_identification();
}

void LineBlame::end_identification() {
    if (ended_) return;
    ended_ = true;
    uint32_t now = framing_errors_now_();
    // A count of 7 at the window's start and 9 now gives 2; a driver's count that went down gives
    // 0 instead of wrapping.
    framing_errors_ = now > window_errors_ ? now - window_errors_ : 0;
}

std::string LineBlame::verdict(int exit_code, double turnaround_ms) const {
    bool identification_failed = exit_code == status_handshake_failed ||
                                 exit_code == status_platform_refused ||
                                 exit_code == status_country_refused;
    if (!identification_failed || !window_ || !answer_seen_) return "";
    // Filler comes first: what arrived before the tty was at the run's rate.
    std::string filler;
    if (run_rate_ != 0 && run_rate_ != answer_rate) {
        std::set<uint8_t> made = filler_at(run_rate_);
        // Only an unbroken run from the first byte counts; one byte that filler could not produce
        // ends it.
        for (uint8_t i = 0; i < ident_count_ && made.count(ident_[i]); i++) {
            char hex[8];
            snprintf(hex, sizeof hex, " 0x%02X", ident_[i]);
            filler += hex;
        }
    }
    if (filler.empty() && framing_errors_ == 0) return "";
    std::string line = "the line, not the modem, failed the identification: ";
    if (!filler.empty())
        line += "it began with" + filler +
                ", what a tty still at 9600 bit/s makes of characters at " +
                std::to_string(run_rate_) + " bit/s";
    if (framing_errors_ > 0)
        line += std::string(filler.empty() ? "it came with " : ", with ") +
                std::to_string(framing_errors_) + " framing error" +
                (framing_errors_ == 1 ? "" : "s");
    line += "; the tty changed speed too late after the probe answer";
    if (turnaround_ms >= 0) {
        char ms[32];
        snprintf(ms, sizeof ms, " (%.1f ms)", turnaround_ms);
        line += ms;
    }
    line += "; try again on a less busy machine, or with the driver's receive latency "
            "lowered (its low-latency mode, rx_trig_bytes or latency_timer at 1)";
    return line;
}

uint32_t tty_framing_errors(int fd) {
    serial_icounter_struct counts = {};
    if (fd < 0 || ioctl(fd, TIOCGICOUNT, &counts) != 0) return 0;
    return static_cast<uint32_t>(counts.frame);
}

} // namespace linuxhost
