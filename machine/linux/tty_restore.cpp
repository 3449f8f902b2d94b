#include "linux/tty_restore.h"

#include <signal.h>

#include <initializer_list>

namespace linuxhost {

namespace {

struct Saved {
    volatile sig_atomic_t fd; // -1: free
    termios settings;
};
const int most_ttys = 4;
Saved saved_ttys[most_ttys] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};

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

void tty_restore_all() {
    for (Saved& s : saved_ttys)
        if (s.fd != -1) tcsetattr(s.fd, TCSANOW, &s.settings);
}

void tty_restore_on_fatal_signals() {
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
}

} // namespace linuxhost
