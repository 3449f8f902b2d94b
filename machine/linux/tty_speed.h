// Line rates as termios speeds and back.
#pragma once
#include <stdint.h>
#include <termios.h>

namespace linuxhost {

// The termios speed for a bit rate, or B0 when termios has none.
speed_t speed_for_rate(uint32_t bit_rate);
// The bit rate of a termios speed, or 0 when it is not a rate the line uses.
uint32_t rate_for_speed(speed_t speed);
// The output speed the tty on fd is set to now, as a bit rate (0: none the line uses).
uint32_t tty_rate(int fd);

} // namespace linuxhost
