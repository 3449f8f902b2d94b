// Interrupt 24h for the run: DOS's call on a critical error (a drive not ready, a disk
// write-protected) is answered Fail, so the DOS call that met it fails and the program's own
// failure paths apply. DOS's own handler would ask "Abort, Retry, Fail?" of a keyboard that
// the download has locked.
#pragma once
#include <stdint.h>

#include "machine_types.h"

extern InterruptVector saved_critical_error_vector;

void critical_error_hook();
void critical_error_unhook();
uint8_t on_critical_error(); // DOS's answer: 3, fail the call
void critical_error_init();
