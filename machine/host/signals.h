// Signals as the host programs take them. Ctrl-C (SIGINT) is Ctrl-Break on the
// PC's keyboard; SIGQUIT, SIGTERM and SIGHUP either end the program at once,
// the terminal put back (zep-sim), or ask the run to end through the
// program's own failure paths (zep); every other signal that would end the
// program puts the terminal back first and then ends it as it would have;
// SIGPIPE is ignored, so a closed pipe is a failed write instead.
#pragma once

namespace host {

enum class EndSignals { end_now, end_run };

void install_signals(EndSignals how);

// Whether Ctrl-C was pressed since the last call.
bool take_ctrl_break();
// The signal that asked the run to end (end_run), or 0.
int end_requested();

// Called from every way out (signal, exit): must be async-signal-safe.
void on_way_out(void (*restore)());
// Runs what was registered with on_way_out, once per call.
void run_way_out();

} // namespace host
