// Line rates as termios speeds and back.
#pragma once
#include <stdint.h>
#include <termios.h>

namespace linuxhost {

// The termios speed for a bit rate, or B0 when termios has none.
speed_t speed_for_rate(uint32_t bit_rate);
// The bit rate of a termios speed, or 0 when it is not a rate the line uses.
uint32_t rate_for_speed(speed_t speed);

} // namespace linuxhost
