#include "status/run_state.h"

StatusCode run_status = 2;
int16_t verbose = 1;

void run_state_init() {
    run_status = 2;
    verbose = 1;
}
