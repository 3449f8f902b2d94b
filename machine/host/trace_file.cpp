/*
 * Gathers lines in one buffer and writes it out when the next line would not fit. The first write
 * error stays in error_, and lines after it are dropped until open clears it.
 */
#include "host/trace_file.h"

#include <cerrno>
#include <cstring>

namespace host {

TraceFile::~TraceFile() {
    (void)close();
}

bool TraceFile::open(const std::string& path) {
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = std::strerror(errno);
        return false;
    }
    // The buffer here is the only one: each flush is one write to the file.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

void TraceFile::fail() {
    // errno is set to 0 before each write or close, so 0 here means the library gave no reason.
    if (error_.empty()) error_ = errno != 0 ? std::strerror(errno) : "write failed";
}

void TraceFile::flush() {
    if (!file_ || used_ == 0) return;
    if (!failed()) {
        errno = 0;
        if (std::fwrite(buffer_, 1, used_, file_) != used_) fail();
    }
    used_ = 0;
}

void TraceFile::write_line(const char* text, size_t length) {
    if (!file_ || failed()) return;
    if (used_ + length + 1 > buffer_size) flush();
    // The flush above has already emptied the buffer, so this line still lands after the earlier
    // ones.
    if (length + 1 > buffer_size) { // longer than the buffer: straight through
        errno = 0;
        if (std::fwrite(text, 1, length, file_) != length || std::fputc('\n', file_) == EOF) fail();
        return;
    }
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
    buffer_[used_++] = '\n';
}

bool TraceFile::close() {
    if (!file_) return !failed();
    flush();
    errno = 0;
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
    return !failed();
}

} // namespace host
