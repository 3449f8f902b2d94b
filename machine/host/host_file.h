// A file of the host's file system opened for DOS's file services: looked up
// without regard to case, as DOS names are; regular files only, so that a
// directory, a device or a pipe can neither hang nor flood the program; read
// a buffer at a time, so memory stays bounded whatever the file holds. Host
// errors come back as DOS error codes with the host's reason beside them.
#pragma once
#include <stdint.h>

#include <string>

namespace host {

// DOS's extended error codes, as function 59h reports them.
enum class DosError : uint16_t {
    none = 0,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    read_fault = 30,
};

class HostFile {
  public:
    HostFile() = default;
    ~HostFile();
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Opens name in directory; on failure is_open() is false and error() says why.
    static HostFile open(const std::string& directory, const std::string& name);

    bool is_open() const { return fd_ >= 0; }
    // Up to length bytes; 0 at the end; -1 on a host error (error() says which).
    int32_t read(uint8_t* buffer, uint16_t length);
    void close();

    DosError error() const { return error_; }
    const std::string& reason() const { return reason_; } // the host's words
    const std::string& path() const { return path_; }     // the entry found, or the one wanted

  private:
    void fail(DosError error, const std::string& reason);

    int fd_ = -1;
    DosError error_ = DosError::none;
    std::string reason_;
    std::string path_;
};

} // namespace host
