// Where the DOS of the virtual PC finds the files that are not in its table (a host
// directory, for one): the host implements it. A file is read a buffer at a time through its
// handle; errors come back as DOS error codes with the host's reason beside them.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

namespace vpc {

// DOS's extended error codes, as function 59h reports them.
enum class DosError : uint16_t {
    none = 0,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    read_fault = 30,
    failed_at_critical_error = 83, // the critical-error handler answered Fail
};

class SourceFile {
  public:
    virtual ~SourceFile() = default;
    // False when the open failed: error() and reason() say why.
    virtual bool is_open() const = 0;
    // Up to length bytes; 0 at the end; -1 on an error (error() says which).
    virtual int32_t read(uint8_t* buffer, uint16_t length) = 0;
    virtual DosError error() const = 0;
    virtual const std::string& reason() const = 0; // in the host's words
    virtual const std::string& path() const = 0;   // the entry found, or the one wanted
};

class FileSource {
  public:
    virtual ~FileSource() = default;
    // The file of that DOS name; never null (a failed open is a file that is not open).
    virtual std::unique_ptr<SourceFile> open(const std::string& name) = 0;
};

} // namespace vpc
