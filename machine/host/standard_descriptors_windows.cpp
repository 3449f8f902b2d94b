// Standard input, output and error on Windows: one the program was started without is
// taken by NUL, and all three are binary, so that what is written is what Linux writes,
// byte for byte (no CR put before each LF).
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "host/standard_output.h"

namespace host {

namespace {

// True when fd had no handle and is now NUL.
bool take_if_closed(int fd, DWORD std_handle, int mode) {
    HANDLE handle = GetStdHandle(std_handle);
    if (_get_osfhandle(fd) != -1 && handle && handle != INVALID_HANDLE_VALUE) return false;
    int null_fd = _open("NUL", mode);
    if (null_fd < 0) return false;
    if (null_fd != fd) {
        _dup2(null_fd, fd);
        _close(null_fd);
    }
    SetStdHandle(std_handle, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    return true;
}

} // namespace

void guard_standard_descriptors() {
    take_if_closed(0, STD_INPUT_HANDLE, _O_RDONLY | _O_BINARY);
    if (take_if_closed(1, STD_OUTPUT_HANDLE, _O_WRONLY | _O_BINARY)) note_output_failure(EBADF);
    take_if_closed(2, STD_ERROR_HANDLE, _O_WRONLY | _O_BINARY);
    for (int fd = 0; fd <= 2; fd++) _setmode(fd, _O_BINARY);
}

} // namespace host
