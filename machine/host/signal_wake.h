// Between the POSIX signal handling and the POSIX terminal: how a wait learns
// that a signal came, and how the terminal is set raw again after a stop.
#pragma once

namespace host {

// Readable when a handled signal came.
int signal_wake_fd();
void drain_signal_wake();
// A handled signal waits to be taken.
bool signal_waiting();
// After SIGCONT: the keyboard raw again, as before the stop (signal-safe).
void resume_terminal();

} // namespace host
