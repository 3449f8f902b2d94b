/*
 * Turns signals into flags that the program polls, with a byte in a pipe to wake a wait, and runs
 * the registered restores before the process ends or stops. install_signals() sets the handlers
 * and makes the pipe. A stop runs on_stop(), which gives SIGTSTP its default action; on_continue()
 * then sets on_stop() again and has the terminal resumed.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

#include "host/signal_wake.h"
#include "host/signals.h"

namespace host {

namespace {

const int max_restores = 8;
struct Restore {
    void (*call)();
    bool at_stop; // the terminal's, put back before a stop too
};
Restore restores[max_restores];
volatile sig_atomic_t restore_count = 0;

volatile sig_atomic_t stops_held = 0;
volatile sig_atomic_t stop_pending = 0;

volatile sig_atomic_t ctrl_break_pending = 0;
volatile sig_atomic_t end_signal = 0;
EndSignals end_how = EndSignals::end_now;
int wake_pipe[2] = {-1, -1};

// Every signal whose default action ends the program, but SIGINT and SIGPIPE,
// which have their own meaning here, and SIGKILL and SIGSTOP, which cannot be caught.
const int ending_signals[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
struct sigaction previous[NSIG];

void wake_waiter() {
    if (wake_pipe[1] < 0) return;
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own there. A full pipe loses the byte harmlessly: it is readable already.
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void on_ctrl_c(int) {
    ctrl_break_pending = 1;
    wake_waiter();
}

// Restores, then lets the signal do what it would have done (the handler that
// was there before, such as a sanitizer's, or the default).
void on_ending(int number) {
    bool asks_run_to_end = number == SIGTERM || number == SIGHUP || number == SIGQUIT;
    // Only the first request is recorded; a second one finds end_signal set, falls through and
    // ends the program at once.
    if (asks_run_to_end && end_how == EndSignals::end_run && end_signal == 0) {
        end_signal = number;
        wake_waiter();
        return;
    }
    run_way_out();
    sigaction(number, &previous[number], nullptr);
    // Raising an ignored signal would leave the program running with its restores already run, so
    // the default action takes its place.
    if (previous[number].sa_handler == SIG_IGN) signal(number, SIG_DFL);
    raise(number); // delivered when this handler returns: the signal is blocked in it
}

void run_restores(bool stopping) {
    // The last registered runs first. At a stop the on_end() entries are passed over, since the
    // process goes on holding those things.
    for (int i = restore_count - 1; i >= 0; i--)
        if (!stopping || restores[i].at_stop) restores[i].call();
}

void on_stop(int) {
    if (stops_held) {
        stop_pending = 1;
        return;
    }
    run_restores(true);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void add_restore(void (*call)(), bool at_stop) {
    // A function registered twice runs once, and its first registration decides whether it runs at
    // a stop.
    for (int i = 0; i < restore_count; i++)
        if (restores[i].call == call) return;
    if (restore_count < max_restores) {
        // The entry is written before the count takes it in, as a handler may walk the list at any
        // moment.
        restores[restore_count] = Restore{call, at_stop};
        restore_count = restore_count + 1;
    }
}

void on_continue(int) {
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigaction(SIGTSTP, &stop, nullptr);
    resume_terminal();
}

void run_at_exit() {
    run_way_out();
}

} // namespace

void on_way_out(void (*restore)()) {
    add_restore(restore, true);
}

void on_end(void (*release)()) {
    add_restore(release, false);
}

void run_way_out() {
    run_restores(false);
}

void hold_stops(bool held) {
    // Cleared before the raise below, or on_stop() would only mark the stop as pending again.
    stops_held = held;
    if (held || !stop_pending) return;
    stop_pending = 0;
    raise(SIGTSTP); // the stop that waited, taken now
}

bool stop_waiting() {
    return stop_pending;
}

void install_signals(EndSignals how) {
    end_how = how;
    if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            // Non-blocking at both ends: a handler never hangs on a full pipe, and
            // drain_signal_wake() stops once the pipe is empty.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ctrl_c;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_ending;
    for (int number : ending_signals) sigaction(number, &action, &previous[number]);
    action.sa_handler = on_stop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    sigaction(SIGCONT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    static bool at_exit_set = false;
    if (!at_exit_set) at_exit_set = std::atexit(run_at_exit) == 0;
}

bool take_ctrl_break() {
    if (!ctrl_break_pending) return false;
    // Presses that came since the last call count as one.
    ctrl_break_pending = 0;
    return true;
}

int end_requested() {
    return end_signal;
}

int signal_wake_fd() {
    return wake_pipe[0];
}

void drain_signal_wake() {
    if (wake_pipe[0] < 0) return;
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void forget_parent_signals() {
    // Closes only the child's copies. The -1 makes wake_waiter() and drain_signal_wake() do
    // nothing until install_signals() makes a new pipe.
    for (int& fd : wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    restore_count = 0;
    ctrl_break_pending = 0;
    end_signal = 0;
}

bool signal_waiting() {
    return ctrl_break_pending || end_signal;
}

} // namespace host
