/*
 * Turns the lines of a run's log into a phase, byte counts and verdicts. PortProgress::take is a
 * state machine that must see the lines in log order, since later lines are read in the light of
 * the phase already reached. bytes_per_second and fraction only compute from the state it leaves,
 * with the log's time stamps as their clock.
 */
#include "linux/station_progress.h"

#include <stdio.h>
#include <stdlib.h>

namespace linuxhost {

namespace {

bool starts_with(const std::string& text, const char* head) {
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
}

} // namespace

const char* phase_name(PortPhase phase) {
    switch (phase) {
    case PortPhase::starting:
        return "starting";
    case PortPhase::handshake:
        return "handshake";
    case PortPhase::erasing:
        return "erasing";
    case PortPhase::loader:
        return "loader";
    case PortPhase::loader_restart:
        return "restart";
    case PortPhase::code:
        return "code";
    case PortPhase::configuration:
        return "nvx.cfg";
    case PortPhase::over:
        return "over";
    }
    return "?";
}

bool PortProgress::take(const std::string& line) {
    double stamp = 0;
    int text_at = 0;
    // %n is not counted by sscanf and is stored only after the "]" has matched, hence the second
    // test. For "[  12.345678] x" text_at is 13.
    if (sscanf(line.c_str(), "[%lf]%n", &stamp, &text_at) < 1 || text_at == 0) return false;
    last_s = stamp;
    std::string text = line.substr(static_cast<size_t>(text_at));
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);

    PortPhase before = phase;
    // Only the first handshake is the initial one; a higher number means the modem restarted on
    // the loader. The counters are cleared so that the next image does not inherit the last one's
    // bytes or start time.
    if (starts_with(text, "handshake ")) {
        phase =
            starts_with(text, "handshake 1:") ? PortPhase::handshake : PortPhase::loader_restart;
        image_sent = 0;
        image_size = 0;
        image_started_s = -1;
    } else if (starts_with(text, "identification")) {
        size_t colon = text.find(':');
        identification = colon == std::string::npos ? text : text.substr(colon + 2);
        return true;
    } else if (starts_with(text, "refusal")) {
        phase = PortPhase::over;
    } else if (starts_with(text, "phase command")) {
        flashing = true;
        phase = PortPhase::erasing;
    } else if (starts_with(text, "erase status 22")) {
        image_started_s = stamp;
    } else if (starts_with(text, "loader ") || starts_with(text, "code ")) {
        bool code = starts_with(text, "code ");
        unsigned sent = 0, size = 0;
        const char* at = text.c_str() + text.find(' ');
        int verdict = 0;
        // The percentage is read but not stored, so a full match yields 2. If this form does not
        // fit, the same text is tried as a verdict.
        if (sscanf(at, " %*u%% sent (%u of %u bytes)", &sent, &size) == 2) {
            phase = code ? PortPhase::code : PortPhase::loader;
            image_sent = sent;
            image_size = size;
        } else if (sscanf(at, " verdict %d", &verdict) == 1) {
            last_verdict = verdict;
            // Only the loader's verdict sets this, and fraction later relies on it to count the
            // loader as complete while the code goes out.
            if (!code) loader_done = verdict == 20;
            if (verdict != 20)
                phase = PortPhase::over;
            else
                reached = phase;
            return true;
        }
    } else if (starts_with(text, "modem byte ")) {
        last_verdict = atoi(text.c_str() + 11);
        phase = PortPhase::over;
        return true;
    } else if (starts_with(text, "configuration line")) {
        phase = PortPhase::configuration;
    }
    // reached stays at the last phase before over, so the display can still tell where a failed
    // run ended.
    if (phase != PortPhase::over) reached = phase;
    return phase != before;
}

double PortProgress::bytes_per_second() const {
    // No rate until the image has a start time, some bytes and a later stamp, which also rules out
    // a division by zero. 4800 bytes between 10 s and 15 s give 960.
    if (image_started_s < 0 || image_sent == 0 || last_s <= image_started_s) return 0;
    return image_sent / (last_s - image_started_s);
}

double PortProgress::fraction(uint32_t loader_bytes, uint32_t code_bytes) const {
    double total = static_cast<double>(loader_bytes) + code_bytes;
    if (total <= 0) return 0;
    // With a loader of 10000 bytes and code of 30000, 15000 code bytes sent give (10000 + 15000) /
    // 40000 = 0.625. If the run is over before the loader was accepted, only image_sent counts.
    double done = loader_done ? loader_bytes : 0;
    if (phase == PortPhase::configuration) done = total;
    // image_sent is the image of the latest handshake's, none before its erase ended.
    else if (phase == PortPhase::loader || (phase == PortPhase::over && !loader_done))
        done = image_sent;
    else if (phase == PortPhase::code || phase == PortPhase::over)
        done += image_sent;
    return done > total ? 1 : done / total;
}

} // namespace linuxhost
