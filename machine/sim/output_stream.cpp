/*
 * Gathers a write's converted bytes in pending_ and passes them on with one fwrite and a flush. A
 * CR is held back, even from one write to the next, until the following byte shows whether it
 * belongs to a CR LF; finish lets out one still held.
 */
#include "sim/output_stream.h"

#include <errno.h>

#include "host/standard_output.h"
#include "sim/cp437.h"

namespace sim {

OutputStream::OutputStream(FILE* out, bool raw, std::function<uint64_t()> clock_ns)
    : out_(out), raw_(raw), clock_ns_(std::move(clock_ns)) {}

OutputStream::~OutputStream() {
    finish();
}

void OutputStream::write(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (raw_) {
            pending_.push_back(static_cast<char>(byte));
            continue;
        }
        if (carriage_return_held_) {
            carriage_return_held_ = false;
            // CR CR LF comes out as CR LF: the second CR releases the first, and the LF swallows
            // the second.
            if (byte != '\n') emit('\r');
        }
        if (byte == '\r')
            carriage_return_held_ = true;
        else
            emit(byte);
    }
    flush_pending();
}

void OutputStream::flush_pending() {
    if (!pending_.empty() && fwrite(pending_.data(), 1, pending_.size(), out_) != pending_.size())
        host::note_output_failure(errno);
    else if (fflush(out_) != 0)
        host::note_output_failure(errno);
    pending_.clear();
}

void OutputStream::emit(uint8_t byte) {
    if (at_line_start_ && clock_ns_) {
        char stamp[32];
        snprintf(stamp, sizeof stamp, "[%10.6f] ", static_cast<double>(clock_ns_()) / 1e9);
        pending_ += stamp;
    }
    // Only an LF starts a new line, so text after a lone CR gets no stamp.
    at_line_start_ = byte == '\n';
    append_cp437_as_utf8(pending_, byte);
}

void OutputStream::finish() {
    if (carriage_return_held_) {
        carriage_return_held_ = false;
        emit('\r');
    }
    flush_pending();
}

} // namespace sim
