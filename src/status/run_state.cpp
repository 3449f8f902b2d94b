/*
 * Defines the run's three shared variables and resets them to their initial values.
 */
#include "status/run_state.h"

StatusCode run_status = status_carry_on;
int16_t verbose = 1;
uint8_t modem_status_byte = 0;

void run_state_init() {
    run_status = status_carry_on;
    verbose = 1;
    modem_status_byte = 0;
}
