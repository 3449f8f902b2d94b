#include "serial/tick_timers.h"

#include "platform/hardware.h"
#include "serial/serial_port.h"

volatile TickTimer response_timer = 0;
volatile TickTimer delay_timer = 0;
volatile TickTimer idle_timer = 0;
InterruptVector saved_tick_vector = InterruptVector();

void tick_isr() {
    if (response_timer != 0) response_timer = static_cast<TickTimer>(response_timer - 1);
    if (delay_timer != 0) delay_timer = static_cast<TickTimer>(delay_timer - 1);
    if (idle_timer != 0) idle_timer = static_cast<TickTimer>(idle_timer - 1);
    serial_tick();
    // The system clock keeps time while the hook is in; the system's own
    // timer interrupt sends the end-of-interrupt.
    chain_interrupt(saved_tick_vector);
}

void tick_timers_init() {
    response_timer = 0;
    delay_timer = 0;
    idle_timer = 0;
    saved_tick_vector = InterruptVector();
}
