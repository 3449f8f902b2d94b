/*
 * Opens and reads host files through POSIX calls. HostFile::open first lists the directory to find
 * the real spelling of a name, opens that path, then checks through the descriptor that it is a
 * regular file; a failure along the way returns a closed HostFile carrying a DOS error and a
 * reason. A later read failure sets the same two fields but leaves the file open.
 */
#include "host/host_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace host {

namespace {

DosError dos_error_for_open(int error) {
    switch (error) {
    case ENOENT:
        return DosError::file_not_found;
    case ENOTDIR:
        return DosError::path_not_found;
    case EMFILE:
    case ENFILE:
        return DosError::too_many_open_files;
    default:
        return DosError::access_denied;
    }
}

// The entry of directory whose name matches name without regard to case: the
// exact spelling if it is there, else the first match in byte order, so that
// the choice never depends on the order the host lists them in.
bool find_entry(const std::string& directory, const std::string& name, std::string& found,
                int& error) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        error = errno;
        return false;
    }
    const std::string wanted = upper_file_name(name);
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (upper_file_name(candidate) != wanted) continue;
        if (candidate == name) {
            found = candidate;
            any = true;
            break;
        }
        // For "readme.txt" with "README.TXT" and "Readme.txt" listed, "README.TXT" wins, because
        // 'E' sorts before 'e'.
        if (!any || candidate < found) found = candidate;
        any = true;
    }
    closedir(dir);
    error = any ? 0 : ENOENT;
    return any;
}

} // namespace

std::string absolute_directory(const std::string& directory) {
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist; the name then goes back unchanged.
    return realpath(directory.c_str(), resolved) ? resolved : directory;
}

HostFile HostFile::open(const std::string& directory, const std::string& name) {
    HostFile file;
    const std::string base = directory.empty() ? "." : directory;
    file.path_ = base + "/" + name;
    // No directory entry holds a '/', so such a name is turned away before the listing.
    if (name.empty() || name.find('/') != std::string::npos) {
        file.fail(DosError::file_not_found, "not a DOS file name");
        return file;
    }
    std::string entry;
    int error = 0;
    if (!find_entry(base, name, entry, error)) {
        file.fail(error == ENOENT ? DosError::file_not_found : dos_error_for_open(error),
                  strerror(error));
        // ENOENT comes both from a missing directory and from a listing without a match; access
        // tells them apart, and just the DOS error changes, not the reason.
        if (error == ENOENT && access(base.c_str(), F_OK) != 0)
            file.error_ = DosError::path_not_found;
        return file;
    }
    file.path_ = base + "/" + entry;
    // Non-blocking, so that a pipe without a writer cannot hold the open.
    int fd = ::open(file.path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        file.fail(dos_error_for_open(error), strerror(error));
        return file;
    }
    // Stored before the checks below so that fail() closes the descriptor; otherwise a rejected
    // directory or device would leak it.
    file.handle_ = fd;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        error = errno;
        file.fail(DosError::access_denied, strerror(error));
    } else if (S_ISDIR(status.st_mode)) {
        file.fail(DosError::access_denied, "is a directory");
    } else if (!S_ISREG(status.st_mode)) {
        file.fail(DosError::access_denied, "not a regular file");
    }
    return file;
}

int32_t HostFile::read(uint8_t* buffer, uint16_t length) {
    if (handle_ < 0) return -1;
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buffer, length);
        if (got >= 0) return static_cast<int32_t>(got);
        // A signal arrived before any data was read, so the read is simply repeated.
        if (errno == EINTR) continue;
        error_ = DosError::read_fault;
        reason_ = strerror(errno);
        return -1;
    }
}

void HostFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

} // namespace host
