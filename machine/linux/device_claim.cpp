/*
 * Decides whether a path is a serial line this program may use, and holds it until the line is
 * open. claim runs the checks from least to most intrusive: check_path looks without opening the
 * device, the lock file comes next, and check_open opens the device last. The first problem stops
 * the rest and gives everything back. After success probe_ stays open until line_opened, while the
 * lock stays until release.
 */
#include "linux/device_claim.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace linuxhost {

namespace {

using host::DeviceProblem;

const dev_t controlling_tty = makedev(5, 0);
const dev_t system_console = makedev(5, 1);
const dev_t pty_multiplexer = makedev(5, 2);

// The isatty test keeps a redirected or closed descriptor from matching.
bool same_terminal(int fd, dev_t device) {
    struct stat info;
    return isatty(fd) && fstat(fd, &info) == 0 && info.st_rdev == device;
}

// Standard input, output or error, or the controlling tty, by device number: a name of its
// own (/dev/stdin, /dev/pts/N) does not hide it.
bool callers_terminal(dev_t device) {
    if (device == controlling_tty) return true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (same_terminal(fd, device)) return true;
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) return false; // no controlling tty
    bool same = same_terminal(tty, device);
    close(tty);
    return same;
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a character device";
}

// detail is left alone where the problem says enough by itself, so it must come in empty, as claim
// passes it.
DeviceProblem problem_of_errno(int error, std::string& detail) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return DeviceProblem::missing;
    case ENXIO:
    case ENODEV:
    case EIO: // a ttyS without a UART
        detail = "no port behind it";
        return DeviceProblem::missing;
    case EACCES:
    case EPERM:
        return DeviceProblem::no_access;
    case EBUSY:
        detail = "another program has it open exclusively";
        return DeviceProblem::busy;
    default:
        detail = strerror(error);
        return DeviceProblem::unusable;
    }
}

} // namespace

DeviceProblem DeviceClaim::check_path(const std::string& path, std::string& detail) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return problem_of_errno(errno, detail);
    if (!S_ISCHR(info.st_mode)) {
        detail = file_kind(info.st_mode);
        return DeviceProblem::not_serial;
    }
    if (info.st_rdev == pty_multiplexer) return DeviceProblem::pty_master;
    // Asked before the system console, so a caller whose standard input is that console is told it
    // is their own terminal.
    if (callers_terminal(info.st_rdev)) return DeviceProblem::own_terminal;
    if (info.st_rdev == system_console) {
        detail = "the system console";
        return DeviceProblem::not_serial;
    }
    // Major 4 is shared: minors 0 to 63 are virtual consoles and serial ports start at 64, so
    // /dev/ttyS0 (4, 64) passes.
    if (major(info.st_rdev) == 4 && minor(info.st_rdev) < 64) {
        detail = "a virtual console";
        return DeviceProblem::not_serial;
    }
    return DeviceProblem::none;
}

DeviceProblem DeviceClaim::check_open(const std::string& path, std::string& detail) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling tty.
    probe_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe_ < 0) return problem_of_errno(errno, detail);
    if (!isatty(probe_)) {
        detail = "not a terminal";
        return DeviceProblem::not_serial;
    }
    // Root opens a tty that another program holds exclusively: ask the tty itself.
    int exclusive = 0;
    // A kernel that does not know this request fails the ioctl, and the check is then passed over.
    if (ioctl(probe_, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        detail = "another program has it open exclusively";
        return DeviceProblem::busy;
    }
    if (flock(probe_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return DeviceProblem::none; // a file system without locks
        detail = "another program has it locked";
        return DeviceProblem::busy;
    }
    // flock belongs to the open file, so a lock kept on probe_ would shut out the line's own
    // descriptor.
    flock(probe_, LOCK_UN); // the line takes it on a descriptor of its own
    return DeviceProblem::none;
}

DeviceProblem DeviceClaim::claim(const std::string& path, std::string& message) {
    // A claim made earlier is given up first, even if this one then fails.
    release();
    notices_.clear();
    std::string detail;
    DeviceProblem problem = check_path(path, detail);
    // The lock file before the open: a device that another program holds is not touched
    // (an open raises its modem lines).
    if (problem == DeviceProblem::none) {
        std::string said;
        switch (lock_.take(path, said)) {
        case UucpLock::Outcome::taken:
            break;
        case UucpLock::Outcome::busy:
            detail = said;
            problem = DeviceProblem::busy;
            break;
        case UucpLock::Outcome::not_writable:
            // A lock file that cannot be written is only a notice: the claim goes on without it.
            if (!said.empty()) notices_.push_back(said);
            break;
        }
    }
    if (problem == DeviceProblem::none) problem = check_open(path, detail);
    if (problem == DeviceProblem::none) return problem;
    message = host::device_problem_message(problem, path, detail);
    // Also closes the probe, which check_open leaves open when a check after the open fails.
    release();
    return problem;
}

void DeviceClaim::line_opened() {
    if (probe_ >= 0) close(probe_);
    probe_ = -1;
}

void DeviceClaim::release() {
    line_opened();
    lock_.release();
}

} // namespace linuxhost
