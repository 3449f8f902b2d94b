// Host files on Windows: the directory is listed with FindFirstFile, the file is read with
// ReadFile. Windows errors are told with the C library's words for the nearest errno, so a
// missing or refused file reads as it does on Linux.
#include <windows.h>

#include <errno.h>

#include <cstring>

#include "host/host_file.h"

namespace host {

namespace {

// Maps a Windows error to the nearest errno, whose strerror text becomes the reason and which
// dos_error_for_open then turns into the DOS error. Codes not listed count as EACCES, so they end
// as access_denied.
int errno_for(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EACCES;
    }
}

DosError dos_error_for_open(int error) {
    switch (error) {
    case ENOENT:
        return DosError::file_not_found;
    case ENOTDIR:
        return DosError::path_not_found;
    case EMFILE:
        return DosError::too_many_open_files;
    default:
        return DosError::access_denied;
    }
}

struct Entry {
    std::string name;
    bool directory = false;
};

// As on POSIX: the exact spelling if it is there, else the first match in byte order.
bool find_entry(const std::string& directory, const std::string& name, Entry& found, DWORD& error) {
    WIN32_FIND_DATAA data;
    // The pattern lists the whole directory and leaves name out, so a '*' or '?' in name is
    // compared as a plain character and not expanded.
    HANDLE search = FindFirstFileA((directory + "/*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    const std::string wanted = upper_file_name(name);
    bool any = false;
    // FindFirstFileA has already filled data with the first entry, so the body runs before the
    // first FindNextFileA.
    do {
        std::string candidate = data.cFileName;
        if (upper_file_name(candidate) != wanted) continue;
        bool exact = candidate == name;
        // An exact match replaces an earlier candidate even when it sorts later, and the break
        // below keeps it.
        if (exact || !any || candidate < found.name) {
            found.name = candidate;
            found.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        any = true;
        if (exact) break;
    } while (FindNextFileA(search, &data));
    FindClose(search);
    error = any ? 0 : ERROR_FILE_NOT_FOUND;
    return any;
}

} // namespace

std::string absolute_directory(const std::string& directory) {
    char resolved[MAX_PATH];
    DWORD length = GetFullPathNameA(directory.c_str(), sizeof resolved, resolved, nullptr);
    // When the buffer is too small the call returns the size it needs, not the length written, so
    // resolved holds no usable path then.
    if (length == 0 || length >= sizeof resolved) return directory;
    std::string out(resolved, length);
    for (char& c : out)
        if (c == '\\') c = '/';
    if (out.size() > 3 && out.back() == '/') out.pop_back(); // "C:/" keeps its slash
    return out;
}

HostFile HostFile::open(const std::string& directory, const std::string& name) {
    HostFile file;
    const std::string base = directory.empty() ? "." : directory;
    file.path_ = base + "/" + name;
    // A backslash separates paths here as '/' does, and ':' introduces a drive or a named stream,
    // so none of them can be part of a plain file name.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
        file.fail(DosError::file_not_found, "not a DOS file name");
        return file;
    }
    Entry entry;
    DWORD error = 0;
    if (!find_entry(base, name, entry, error)) {
        // ERROR_PATH_NOT_FOUND becomes ENOENT like a missing file, so base itself is examined: if
        // its attributes cannot be read or it is not a directory, the result is path_not_found.
        DWORD attributes = GetFileAttributesA(base.c_str());
        bool no_directory =
            attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        int e = errno_for(error);
        file.fail(no_directory ? DosError::path_not_found : dos_error_for_open(e), strerror(e));
        return file;
    }
    file.path_ = base + "/" + entry.name;
    // Refused from the listing's attributes, before CreateFileA, which would fail on a directory
    // with a less telling reason.
    if (entry.directory) {
        file.fail(DosError::access_denied, "is a directory");
        return file;
    }
    // The share flags let the file open while another program has it open for writing.
    HANDLE handle = CreateFileA(file.path_.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        int e = errno_for(GetLastError());
        file.fail(dos_error_for_open(e), strerror(e));
        return file;
    }
    // Stored first so that fail() below closes the handle.
    file.handle_ = reinterpret_cast<intptr_t>(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK)
        file.fail(DosError::access_denied, "not a regular file");
    return file;
}

int32_t HostFile::read(uint8_t* buffer, uint16_t length) {
    if (handle_ == -1) return -1;
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with got at 0, which is the 0 the caller expects.
    if (ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, length, &got, nullptr))
        return static_cast<int32_t>(got);
    error_ = DosError::read_fault;
    reason_ = strerror(EIO);
    return -1;
}

void HostFile::close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

} // namespace host
