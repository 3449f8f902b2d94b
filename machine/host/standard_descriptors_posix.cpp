#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/standard_output.h"

namespace host {

namespace {

// True when fd was closed and is now /dev/null.
bool take_if_closed(int fd, int mode) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    int null_fd = open("/dev/null", mode | O_CLOEXEC);
    if (null_fd < 0) return false;
    if (null_fd != fd) {
        dup2(null_fd, fd); // the lower ones are open: this one is the lowest free
        close(null_fd);
    } else {
        fcntl(fd, F_SETFD, 0);
    }
    return true;
}

} // namespace

void guard_standard_descriptors() {
    take_if_closed(STDIN_FILENO, O_RDONLY);
    if (take_if_closed(STDOUT_FILENO, O_WRONLY)) note_output_failure(EBADF);
    take_if_closed(STDERR_FILENO, O_WRONLY);
}

} // namespace host
