/*
 * Holds the parts of HostFile that need no system call of their own: ownership of the one handle
 * by move, the recording of failures, and the case folding of names.
 */
#include "host/host_file.h"

#include <cctype>

namespace host {

std::string upper_file_name(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

HostFile::~HostFile() {
    close();
}

HostFile::HostFile(HostFile&& other) noexcept {
    *this = std::move(other);
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this == &other) return *this;
    close();
    handle_ = other.handle_;
    error_ = other.error_;
    reason_ = std::move(other.reason_);
    path_ = std::move(other.path_);
    // Without this both objects would close the same handle.
    other.handle_ = -1;
    return *this;
}

void HostFile::fail(DosError error, const std::string& reason) {
    // Closing first makes is_open() false, even for a handle opened before the failure was found.
    close();
    error_ = error;
    reason_ = reason;
}

} // namespace host
