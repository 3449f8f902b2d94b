/*
 * Returns the program's shared state to its starting values by running each part's own init in
 * turn; switches_reach_port calls it before and after parsing, so no switch leaves a trace.
 */
#include "control/program_state.h"

#include "control/switches.h"
#include "payload/crc.h"
#include "protocol/handshake.h"
#include "serial/critical_error.h"
#include "serial/keyboard_lock.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "status/run_state.h"

void program_state_init() {
    port_settings_init();
    serial_state_init();
    tick_timers_init();
    keyboard_lock_init();
    critical_error_init();
    run_state_init();
    switches_init();
    handshake_state_init();
    crc_init();
}
