// Signals as zep takes them: Ctrl-C is the PC's Ctrl-Break, SIGTERM, SIGHUP and SIGQUIT end the
// run through the program's own failure paths, and every way out of the process (any other
// ending signal, a second SIGTERM while the run ends, a fault, exit()) puts the tty back.
#pragma once

namespace linuxhost {

void install_zep_signals();

} // namespace linuxhost
