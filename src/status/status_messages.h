// Every StatusCode has exactly one console message.
#pragma once

#include "status/run_state.h"

void report_status(StatusCode code);

// The usage text; returns status_shown_only. It follows the message of a declined download.
StatusCode show_usage();
