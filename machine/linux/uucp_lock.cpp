/*
 * Takes a device's lock file with link(), which fails when the name exists, so that of two
 * programs trying at once just one gets it. take() writes the PID to a private file, links that to
 * the shared name, and judges a lock already there by whether the process it names is alive. The
 * held path is copied to static storage, from which release() and the end-of-run hook remove the
 * file. That storage has room for one path in the process, not one for each UucpLock.
 */
#include "linux/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/signals.h"

namespace linuxhost {

namespace {

// The lock this process holds, where a signal handler can remove it without the heap.
char held_path[PATH_MAX];
// Set after held_path is filled and cleared after the file is dealt with, so a handler that sees
// it set finds a whole path.
volatile sig_atomic_t held_set = 0;

// Async-signal-safe: the file's PID, 0 when it has none.
pid_t read_pid(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    pid_t pid = 0;
    int i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
    int digits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; i++, digits++) {
        // Stops before the next step could overflow: the limit is 214748363, and 2147483630 + 9
        // still fits an int.
        if (pid > (INT_MAX - 9) / 10) return 0;
        pid = pid * 10 + (text[i] - '0');
    }
    if (digits > 0) return pid;
    // The old binary form: the PID as a 4-byte int.
    if (n == 4) {
        int binary;
        memcpy(&binary, text, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

void remove_held_lock() {
    if (!held_set) return;
    // The file is read again first: if another program has meanwhile put its own lock there, that
    // one stays.
    if (read_pid(held_path) == getpid()) unlink(held_path);
    held_set = 0;
}

bool alive(pid_t pid) {
    // Signal 0 tests for the process without sending anything; EPERM means it exists but belongs
    // to another user. Zero and negative PIDs are kept out because kill() takes them as groups of
    // processes.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

std::string uucp_lock_name(const std::string& device_path) {
    std::string path = device_path;
    char* resolved = realpath(device_path.c_str(), nullptr);
    if (resolved) {
        path = resolved;
        free(resolved);
    }
    // Outside /dev, /tmp/modem gives "modem"; without any slash rfind gives npos, npos + 1 wraps
    // to 0, and the whole name is used.
    std::string name =
        path.compare(0, 5, "/dev/") == 0 ? path.substr(5) : path.substr(path.rfind('/') + 1);
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

pid_t uucp_lock_holder(const std::string& lock_path) {
    pid_t pid = read_pid(lock_path.c_str());
    return alive(pid) ? pid : 0;
}

UucpLock::Outcome UucpLock::take(const std::string& device_path, std::string& message) {
    // An object holds one lock at a time, so an earlier one goes before path_ is overwritten.
    release();
    path_ = directory_ + "/" + uucp_lock_name(device_path);
    if (path_.size() >= sizeof held_path) {
        message = path_ + ": the lock file's name is too long: going on without one";
        return Outcome::not_writable;
    }
    const std::string own = path_ + "." + std::to_string(getpid());
    char pid_text[16];
    // PID 1234 becomes six blanks, four digits and a newline, 11 bytes; read_pid skips the blanks.
    int pid_length = snprintf(pid_text, sizeof pid_text, "%10d\n", static_cast<int>(getpid()));
    // Written whole under a name of its own, then linked into place: another program never
    // sees a lock file without its PID.
    int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Kept now, since the calls that look up the holder may change errno.
        int error = errno;
        pid_t holder = uucp_lock_holder(path_);
        if (holder != 0 && holder != getpid()) {
            message = "process " + std::to_string(holder) + " holds " + path_;
            return Outcome::busy;
        }
        // A system without the directory has no programs that look there.
        message = error == ENOENT ? ""
                                  : directory_ + " is not writable (" + strerror(error) +
                                        "): going on without a lock file, so other serial "
                                        "programs will not see that zep has the device";
        return Outcome::not_writable;
    }
    bool written = write(fd, pid_text, static_cast<size_t>(pid_length)) == pid_length;
    close(fd);
    Outcome outcome = Outcome::not_writable;
    message = directory_ + ": cannot write a lock file: going on without one";
    // The first attempt may find a stale lock and remove it, the second links in its place. If
    // another program got in between, the second attempt finds its live PID and reports busy.
    for (int attempt = 0; written && attempt < 2; attempt++) {
        if (link(own.c_str(), path_.c_str()) == 0) {
            outcome = Outcome::taken;
            break;
        }
        if (errno != EEXIST) {
            message = path_ + ": " + strerror(errno) + ": going on without a lock file";
            break;
        }
        pid_t holder = read_pid(path_.c_str());
        if (holder == getpid()) {
            outcome = Outcome::taken;
            break;
        }
        if (alive(holder)) {
            message = "process " + std::to_string(holder) + " holds " + path_;
            outcome = Outcome::busy;
            break;
        }
        unlink(path_.c_str()); // stale: its holder is gone
    }
    // The private name goes whatever the outcome; after a link the shared name still refers to the
    // same file.
    unlink(own.c_str());
    if (outcome != Outcome::taken) return outcome;
    held_ = true;
    strcpy(held_path, path_.c_str());
    held_set = 1;
    host::on_end(remove_held_lock);
    return outcome;
}

void UucpLock::release() {
    if (!held_) return;
    held_ = false;
    remove_held_lock();
}

} // namespace linuxhost
