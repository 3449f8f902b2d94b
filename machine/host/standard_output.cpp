#include "host/standard_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {
int first_error = 0;
} // namespace

void guard_standard_output() {
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    first_error = EBADF;
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDOUT_FILENO) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

void note_output_failure(int error) {
    if (first_error == 0) first_error = error != 0 ? error : EIO;
}

bool standard_output_ok(std::string& why) {
    if (fflush(stdout) != 0 || ferror(stdout)) note_output_failure(errno);
    if (first_error == 0) return true;
    why = strerror(first_error);
    return false;
}

} // namespace host
