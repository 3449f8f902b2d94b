// Console control events as the host programs take them. Ctrl-C is Ctrl-Break on the PC's
// keyboard. Ctrl-Break, closing the console window, logging off and shutting down are what
// SIGTERM is on POSIX: the end at once with the console put back (zep-sim), or a request to
// the run to end through its own failure paths (zep). The handler runs on a thread of its
// own, so what it shares with the program is kept in atomic flags and an event.
#include <windows.h>

#include <signal.h>

#include <cstdlib>

#include "host/signal_wake.h"
#include "host/signals.h"

namespace host {

namespace {

const int max_restores = 8;
void (*restores[max_restores])();
volatile LONG restore_count = 0;

volatile LONG ctrl_break_pending = 0;
volatile LONG end_signal = 0;
EndSignals end_how = EndSignals::end_now;
HANDLE wake_event = nullptr;
// Signalled once the program has run its way out: a closing console waits for it.
HANDLE gone_event = nullptr;

void wake_waiter() {
    if (wake_event) SetEvent(wake_event);
}

// The number end_requested() gives for a control event.
int signal_for(DWORD type) {
    return type == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
}

BOOL WINAPI on_control(DWORD type) {
    if (type == CTRL_C_EVENT) {
        InterlockedExchange(&ctrl_break_pending, 1);
        wake_waiter();
        return TRUE;
    }
    bool closing = type != CTRL_BREAK_EVENT;
    if (end_how == EndSignals::end_run) {
        InterlockedCompareExchange(&end_signal, signal_for(type), 0);
        wake_waiter();
        // The process ends when this returns from a close: give the run its way out first
        // (Windows allows a few seconds).
        if (closing && gone_event) WaitForSingleObject(gone_event, 4000);
        return TRUE;
    }
    run_way_out();
    return FALSE; // the default: ExitProcess, as an unhandled Ctrl-Break would
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    run_way_out();
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int number) {
    run_way_out();
    signal(number, SIG_DFL);
    raise(number);
}

void run_at_exit() {
    run_way_out();
    if (gone_event) SetEvent(gone_event);
}

void at_exit_once() {
    static bool at_exit_set = false;
    if (!at_exit_set) at_exit_set = std::atexit(run_at_exit) == 0;
}

} // namespace

void on_way_out(void (*restore)()) {
    at_exit_once();
    for (int i = 0; i < restore_count; i++)
        if (restores[i] == restore) return;
    if (restore_count < max_restores) {
        restores[restore_count] = restore;
        InterlockedIncrement(&restore_count);
    }
}

// Windows stops no process, so what is held until the end and what is put back on every
// way out are one list.
void on_end(void (*release)()) {
    on_way_out(release);
}

void hold_stops(bool) {}

bool stop_waiting() {
    return false;
}

void run_way_out() {
    for (int i = restore_count - 1; i >= 0; i--) restores[i]();
}

void install_signals(EndSignals how) {
    end_how = how;
    if (!wake_event) wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!gone_event) gone_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_control, TRUE);
    SetUnhandledExceptionFilter(on_crash);
    signal(SIGABRT, on_abort);
    at_exit_once();
}

bool take_ctrl_break() {
    return InterlockedExchange(&ctrl_break_pending, 0) != 0;
}

int end_requested() {
    return static_cast<int>(end_signal);
}

void* signal_wake_handle() {
    return wake_event;
}

void drain_signal_wake() {
    if (wake_event) ResetEvent(wake_event);
}

bool signal_waiting() {
    return ctrl_break_pending || end_signal;
}

} // namespace host
