#include "status/run_state.h"

StatusCode run_status = status_carry_on;
int16_t verbose = 1;

void run_state_init() {
    run_status = status_carry_on;
    verbose = 1;
}
