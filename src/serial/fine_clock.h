// A time finer than the tick, read from the timer chip that makes the tick.
#pragma once
#include <stdint.h>

// In timer clocks (1,193,182 a second); wraps after about an hour.
typedef uint32_t FineTime;

// Reads the clock; interrupts must be off (the timer's latch is one for all readers).
FineTime fine_clock_read();
// The same from the foreground.
FineTime fine_clock_now();
// From `from` to `to`: negative when `to` came first.
int32_t fine_elapsed(FineTime from, FineTime to);
// One character (10 bits) at the rate of PortSettings.divisor, rounded up.
uint16_t fine_clocks_per_character();

void fine_clock_init();
