/*
 * Collects DOS output into one line of cells, applying returns and backspaces by moving the
 * column, and sends the line to the sink when it ends or, through show_partial, while it is
 * unfinished. shown_ remembers how many cells have gone out, so later output can send just the
 * rest. In raw mode the bytes skip all of this.
 */
#include "host/line_output.h"

#include <cstdio>

#include "host/cp437.h"

namespace host {

LineOutput::LineOutput(Sink sink, bool raw, std::function<uint64_t()> clock_ns)
    : sink_(std::move(sink)), raw_(raw), clock_ns_(std::move(clock_ns)) {}

void LineOutput::send(const std::string& bytes) {
    // After one failed write the sink is not called again.
    if (failed_ || bytes.empty()) return;
    if (!sink_(bytes)) failed_ = true;
}

void LineOutput::put_cell(char c) {
    // Set even when the same character is written over itself.
    if (column_ < shown_) changed_shown_ = true;
    if (column_ < cells_.size())
        cells_[column_] = c;
    else
        cells_.push_back(c);
    column_++;
}

void LineOutput::put(uint8_t byte) {
    if (!line_begun_) {
        line_begun_ = true;
        if (clock_ns_) {
            char stamp[32];
            snprintf(stamp, sizeof stamp, "[%10.6f] ", static_cast<double>(clock_ns_()) / 1e9);
            stamp_ = stamp;
        }
    }
    switch (byte) {
    case '\n':
        end_line();
        return;
    case '\r':
        column_ = 0;
        return;
    case '\b':
        if (column_ > 0) column_--;
        return;
    default:
        break;
    }
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        put_cell('^');
        // 0x1B + '@' is 0x5B, so an escape is stored as "^[" and takes two columns; 0x7F becomes
        // "^?".
        put_cell(static_cast<char>(byte == 0x7F ? '?' : byte + '@'));
        return;
    }
    put_cell(static_cast<char>(byte));
}

std::string LineOutput::text_of(size_t from) const {
    std::string out;
    for (size_t i = from; i < cells_.size(); i++)
        append_cp437_as_utf8(out, static_cast<uint8_t>(cells_[i]));
    return out;
}

void LineOutput::end_line() {
    // After "10%" was shown, text added behind it is sent alone, while "\r20%" sends a newline and
    // the whole line again.
    if (shown_ == 0)
        send(stamp_ + text_of(0) + "\n");
    else if (!changed_shown_)
        send(text_of(shown_) + "\n");
    else // what was shown has changed since: the line again, as it stands
        send("\n" + stamp_ + text_of(0) + "\n");
    cells_.clear();
    column_ = 0;
    shown_ = 0;
    changed_shown_ = false;
    line_begun_ = false;
    stamp_.clear();
}

void LineOutput::write(const char* bytes, size_t length) {
    if (raw_) {
        send(std::string(bytes, length));
        return;
    }
    for (size_t i = 0; i < length; i++) put(static_cast<uint8_t>(bytes[i]));
}

void LineOutput::show_partial() {
    // Once a shown cell was overwritten, the line can no longer be continued by appending, so it
    // waits for end_line.
    if (raw_ || changed_shown_ || cells_.size() <= shown_) return;
    send((shown_ == 0 ? stamp_ : std::string()) + text_of(shown_));
    shown_ = cells_.size();
}

void LineOutput::finish() {
    show_partial();
}

} // namespace host
