// The settings of every tty zep has changed, kept where a handler of a fatal signal can put
// them back: the tty is left as it was found on every way out, a crash included.
#pragma once
#include <linux/serial.h>
#include <termios.h>

namespace linuxhost {

void tty_restore_register(int fd, const termios& saved);
void tty_restore_unregister(int fd);
// A driver's serial settings (the low-latency flag) as found on fd.
void tty_restore_register_serial(int fd, const serial_struct& saved);
void tty_restore_unregister_serial(int fd);
// A sysfs attribute's old value (a receive trigger, a latency timer); returns the slot to
// unregister, -1 when the table is full.
int tty_restore_register_attribute(const char* path, const char* value);
void tty_restore_unregister_attribute(int slot);
// Async-signal-safe: puts back every registered attribute, serial setting and tty setting,
// and gives up each registered tty's exclusive open.
void tty_restore_all();
// Installs handlers for the signals that end a process at once (abort, a fault): each
// restores the ttys and then ends the process as the signal would have.
void tty_restore_on_fatal_signals();

} // namespace linuxhost
