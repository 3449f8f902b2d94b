// Signals as the host programs take them. Ctrl-C (SIGINT) is Ctrl-Break on the
// PC's keyboard; SIGQUIT, SIGTERM and SIGHUP either end the program at once,
// the terminal put back (zep-sim), or ask the run to end through the
// program's own failure paths (zep); every other signal that would end the
// program puts the terminal back first and then ends it as it would have;
// SIGPIPE is ignored, so a closed pipe is a failed write instead.
// On Windows the console's control events stand in: Ctrl-C is Ctrl-Break on the PC's
// keyboard; Ctrl-Break, closing the console, logging off and shutting down take SIGTERM's
// part (end_requested() gives SIGBREAK for Ctrl-Break, SIGTERM for the others); a crash
// or an abort puts the console back before the program ends as it would have.
#pragma once

namespace host {

enum class EndSignals { end_now, end_run };

void install_signals(EndSignals how);

// Whether Ctrl-C was pressed since the last call.
bool take_ctrl_break();
// The signal that asked the run to end (end_run), or 0.
int end_requested();

// Called from every way out (signal, exit) and before a stop (Ctrl-Z): must be
// async-signal-safe. The terminal's restore is one.
void on_way_out(void (*restore)());
// Called only when the process ends (a signal, exit), not at a stop: what the
// process holds until it ends (a device, its lock file). Async-signal-safe.
void on_end(void (*release)());
// Runs what was registered with on_end and on_way_out, once per call, the
// last registered first.
void run_way_out();

// While held, a stop (SIGTSTP) waits: it is taken when the hold ends.
void hold_stops(bool held);
// Whether a stop came while they were held and still waits.
bool stop_waiting();

} // namespace host
