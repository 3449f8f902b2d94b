// Tick countdowns: the foreground stores a count, tick_isr brings it to 0.
#pragma once
#include <stdint.h>

#include "machine_types.h"

typedef uint16_t TickTimer;

extern volatile TickTimer response_timer;
extern volatile TickTimer delay_timer;
extern volatile TickTimer idle_timer;

// The tick handler that was installed before tick_isr (set by port_open).
extern InterruptVector saved_tick_vector;

void tick_isr();
void tick_timers_init();
