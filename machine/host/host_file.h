// A file of the host's file system opened for DOS's file services: looked up
// without regard to case, as DOS names are (the exact spelling first, else the first
// match in byte order, so the host's listing order never decides); regular files only, so that a
// directory, a device or a pipe can neither hang nor flood the program; read
// a buffer at a time, so memory stays bounded whatever the file holds. Host
// errors come back as DOS error codes with the host's reason beside them.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

#include "vpc/file_source.h"

namespace host {

using DosError = vpc::DosError;

// A name in capitals, as DOS compares names.
std::string upper_file_name(const std::string& name);
// directory as an absolute path with '/' between its parts, or as given when the host
// cannot resolve it.
std::string absolute_directory(const std::string& directory);

class HostFile : public vpc::SourceFile {
  public:
    HostFile() = default;
    ~HostFile() override;
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Opens name in directory; on failure is_open() is false and error() says why.
    static HostFile open(const std::string& directory, const std::string& name);

    bool is_open() const override { return handle_ != -1; }
    // Up to length bytes; 0 at the end; -1 on a host error (error() says which).
    int32_t read(uint8_t* buffer, uint16_t length) override;
    void close();

    DosError error() const override { return error_; }
    const std::string& reason() const override { return reason_; }
    const std::string& path() const override { return path_; }

  private:
    void fail(DosError error, const std::string& reason);

    // A descriptor (POSIX) or a handle (Windows); -1 for none on both.
    intptr_t handle_ = -1;
    DosError error_ = DosError::none;
    std::string reason_;
    std::string path_;
};

// A directory of the host as the virtual PC's file source.
class HostDirectory : public vpc::FileSource {
  public:
    explicit HostDirectory(std::string directory) : directory_(std::move(directory)) {}
    std::unique_ptr<vpc::SourceFile> open(const std::string& name) override {
        return std::make_unique<HostFile>(HostFile::open(directory_, name));
    }

  private:
    std::string directory_;
};

} // namespace host
