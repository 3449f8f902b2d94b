// The run's outcome and the flags that every layer of the download reads.
#pragma once
#include <stdint.h>

// The outcome of a step. Modem status bytes are stored sign-extended.
typedef int16_t StatusCode;

extern StatusCode run_status; // 2 at program start: no outcome yet
extern int16_t verbose;       // 1 at start; /Q clears it

// Values at program start.
void run_state_init();
