/*
 * Translates between bit rates and termios speed codes through one table, searched in either
 * direction. What the table lacks gives B0 or 0, and so does a descriptor whose settings cannot be
 * read, so callers must test for that before using the result.
 */
#include "linux/tty_speed.h"

namespace linuxhost {

namespace {
struct SpeedRate {
    speed_t speed;
    uint32_t rate;
};
const SpeedRate speeds[] = {
    {B300, 300},     {B600, 600},       {B1200, 1200},     {B2400, 2400},
    {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};
} // namespace

speed_t speed_for_rate(uint32_t bit_rate) {
    for (const SpeedRate& s : speeds)
        if (s.rate == bit_rate) return s.speed;
    return B0;
}

uint32_t rate_for_speed(speed_t speed) {
    for (const SpeedRate& s : speeds)
        if (s.speed == speed) return s.rate;
    return 0;
}

uint32_t tty_rate(int fd) {
    termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) return 0;
    return rate_for_speed(cfgetospeed(&t));
}

} // namespace linuxhost
