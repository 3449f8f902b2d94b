/*
 * Prints a growing modem record as lines of text. update goes from two saved positions to the ends
 * of the record's lists, so an entry is written once; milestone chooses the words and line adds
 * the time and writes. The positions go back only in reset, so a fresh record needs a reset first,
 * or its early entries are passed over.
 */
#include "linux/modem_log.h"

#include <stdarg.h>

#include <string>

namespace linuxhost {

namespace {

const char* phase_name(uint8_t phase) {
    switch (phase) {
    case 1:
        return "resident firmware";
    case 2:
        return "loader";
    default:
        return "modem code";
    }
}

// Control characters as ^X, so a line from the PC can never drive the terminal.
std::string visible(const std::string& text) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // taken for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            // Flipping bit 6 gives the usual caret letter: 0x0D becomes 0x4D, shown as ^M, and
            // 0x7F becomes 0x3F, shown as ^?.
            out += static_cast<char>(c ^ 0x40);
        } else if (c >= 0x80) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

void ModemLog::line(uint64_t t_ns, const char* format, ...) {
    fprintf(out_, "zep-modem: %8.3f s  ", static_cast<double>(t_ns) / 1e9);
    va_list args;
    va_start(args, format);
    vfprintf(out_, format, args);
    va_end(args);
    fputc('\n', out_);
    // Flushed at each line, so that progress shows at once even when the stream is buffered, as it
    // is into a file.
    fflush(out_);
}

void ModemLog::milestone(const modem::ModemRecord& r, const modem::MilestoneEvent& e) {
    using modem::Milestone;
    const uint64_t t = e.time_ns;
    const char* who = phase_name(e.phase);
    // The phase names who is receiving, not what: in phase 1 the resident firmware takes in the
    // loader, and in the others the image is the modem code.
    const modem::PayloadRecord& payload = e.phase == 1 ? r.loader : r.code;
    const char* image = e.phase == 1 ? "loader" : "modem code";
    switch (e.milestone) {
    case Milestone::wake_heard:
        line(t, "%s: wake sequence heard at %u bit/s", who, r.run_rate);
        return;
    case Milestone::wake_answered:
        line(t, "%s: wake reply sent", who);
        return;
    case Milestone::probe_answered:
        line(t, "%s: probe answered", who);
        return;
    case Milestone::ident_sent:
        line(t, "%s: identification sent", who);
        return;
    case Milestone::refused:
        line(t, "%s: the PC refused this modem", who);
        return;
    case Milestone::bad_phase_command:
        line(t, "%s: a wrong phase command", who);
        return;
    case Milestone::phase_accepted:
        line(t, "%s: phase command accepted", who);
        return;
    case Milestone::erase_started:
        line(t, "%s: erasing", who);
        return;
    case Milestone::erase_done:
        line(t, "%s: erase done, waiting for the %s", who, image);
        return;
    case Milestone::payload_started: // the erase's line has said it
        return;
    case Milestone::payload_complete:
        // The figures are read from the record as it stands when the line is printed, and the XOFF
        // count is the whole record's, not this payload's.
        line(t, "%s: %s received: %zu bytes, %u records, CRC 0x%04X, %u XOFF", who, image,
             payload.raw.size(), payload.records, payload.crc, r.xoff_sent);
        return;
    case Milestone::payload_aborted:
        line(t, "%s: %s ended early with status %d after %zu bytes", who, image,
             payload.error_status, payload.raw.size());
        return;
    case Milestone::verdict_sent:
        line(t, "%s: verdict %d sent", who, payload.verdict);
        return;
    case Milestone::reset_started:
        line(t, "%s: restarting", who);
        return;
    case Milestone::loader_running:
        line(t, "loader running");
        return;
    case Milestone::config_mode:
        line(t, "modem code running: taking commands");
        return;
    case Milestone::restarted:
        line(t, "power failed for a moment: the resident firmware starts afresh");
        return;
    }
}

void ModemLog::update(const modem::ModemRecord& r, uint64_t now_ns) {
    for (; milestones_ < r.milestones.size(); milestones_++)
        milestone(r, r.milestones[milestones_]);
    // Config lines carry no time of their own, so they get the time of this call, and they come
    // after all new milestones whatever their true order.
    for (; config_lines_ < r.config_lines.size(); config_lines_++)
        line(now_ns, "command: %s", visible(r.config_lines[config_lines_]).c_str());
}

} // namespace linuxhost
