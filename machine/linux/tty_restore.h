// The settings of every tty zep has changed, kept where a handler of a fatal signal can put
// them back: the tty is left as it was found on every way out, a crash included.
#pragma once
#include <termios.h>

namespace linuxhost {

void tty_restore_register(int fd, const termios& saved);
void tty_restore_unregister(int fd);
// Async-signal-safe: puts back every registered tty's settings.
void tty_restore_all();
// Installs handlers for the signals that end a process at once (abort, a fault): each
// restores the ttys and then ends the process as the signal would have.
void tty_restore_on_fatal_signals();

} // namespace linuxhost
