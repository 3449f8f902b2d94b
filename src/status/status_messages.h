// Every StatusCode has exactly one console message.
#pragma once

#include "status/run_state.h"

void report_status(StatusCode code);

// The usage text; returns 3. It follows the message of a declined download.
StatusCode show_usage();
