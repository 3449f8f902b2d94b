// Between the host's signal handling and its terminal: how a wait learns that a signal (on
// Windows, a console control event) came, and how the terminal is set raw again after a stop.
#pragma once

namespace host {

#ifdef _WIN32
// An event, signalled when a handled control event came.
void* signal_wake_handle();
#else
// Readable when a handled signal came.
int signal_wake_fd();
#endif
void drain_signal_wake();
// A handled signal waits to be taken.
bool signal_waiting();
// After SIGCONT: the keyboard raw again, as before the stop (signal-safe).
void resume_terminal();
// In a child made by fork() that goes on to run a program of its own: a wake pipe of its
// own, no signal pending, nothing of its parent's to put back on the way out.
void forget_parent_signals();

} // namespace host
