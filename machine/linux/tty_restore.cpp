/*
 * Keeps fixed tables of what was found on ttys before they were changed: termios settings, driver
 * serial settings and sysfs attribute values. Registering fills a free slot and unregistering
 * frees it; tty_restore_all writes the registered values back, also from the fatal signals'
 * handler. That handler can run between any two statements, so a slot's contents are stored before
 * the field that marks it used, and nothing here allocates.
 */
#include "linux/tty_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

namespace linuxhost {

namespace {

struct Saved {
    volatile sig_atomic_t fd; // -1: free
    termios settings;
};
const int most_ttys = 4;
// Each entry is spelled out because zero would be a valid descriptor, not a free slot.
Saved saved_ttys[most_ttys] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};

struct SavedSerial {
    volatile sig_atomic_t fd; // -1: free
    serial_struct settings;
};
SavedSerial saved_serials[most_ttys] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};

// Fixed buffers: a signal handler can write them back without the heap.
struct SavedAttribute {
    volatile sig_atomic_t used;
    char path[256];
    char value[32];
};
const int most_attributes = 8;
SavedAttribute saved_attributes[most_attributes] = {};

// The signal stays blocked while its handler runs, so the raised one takes effect when the handler
// returns, now with the default action: the parent sees a process killed by the signal itself.
void on_fatal_signal(int signal_number) {
    tty_restore_all();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
}

} // namespace

void tty_restore_register(int fd, const termios& saved) {
    for (Saved& s : saved_ttys) {
        if (s.fd != -1) continue;
        s.settings = saved;
        s.fd = fd; // published after the settings
        return;
    }
}

void tty_restore_unregister(int fd) {
    for (Saved& s : saved_ttys)
        if (s.fd == fd) s.fd = -1;
}

void tty_restore_register_serial(int fd, const serial_struct& saved) {
    for (SavedSerial& s : saved_serials) {
        if (s.fd != -1) continue;
        s.settings = saved;
        s.fd = fd;
        return;
    }
}

void tty_restore_unregister_serial(int fd) {
    for (SavedSerial& s : saved_serials)
        if (s.fd == fd) s.fd = -1;
}

int tty_restore_register_attribute(const char* path, const char* value) {
    // The terminating zero needs a byte too, so a path may have 255 characters and a value 31.
    if (strlen(path) >= sizeof saved_attributes[0].path ||
        strlen(value) >= sizeof saved_attributes[0].value)
        return -1;
    for (int i = 0; i < most_attributes; i++) {
        SavedAttribute& a = saved_attributes[i];
        if (a.used) continue;
        strcpy(a.path, path);
        strcpy(a.value, value);
        a.used = 1;
        return i;
    }
    return -1;
}

void tty_restore_unregister_attribute(int slot) {
    if (slot >= 0 && slot < most_attributes) saved_attributes[slot].used = 0;
}

void tty_restore_all() {
    // Last slot first: if two slots hold the same path, the lower one is written last and its
    // value stays.
    for (int i = most_attributes - 1; i >= 0; i--) {
        const SavedAttribute& a = saved_attributes[i];
        if (!a.used) continue;
        int fd = open(a.path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t written = write(fd, a.value, strlen(a.value));
        (void)written; // nothing more a dying process can do
        close(fd);
    }
    for (SavedSerial& s : saved_serials)
        if (s.fd != -1) ioctl(s.fd, TIOCSSERIAL, &s.settings);
    for (Saved& s : saved_ttys) {
        if (s.fd == -1) continue;
        // TCSANOW does not wait for output to drain, which could hold up a dying process on a
        // stopped line.
        tcsetattr(s.fd, TCSANOW, &s.settings);
        // A pty keeps the flag after its last close: left set, it keeps every ordinary user out.
        ioctl(s.fd, TIOCNXCL);
    }
}

void tty_restore_on_fatal_signals() {
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
}

} // namespace linuxhost
