// Every StatusCode has exactly one console message.
#pragma once

#include "status/run_state.h"

void report_status(StatusCode code);

// The message report_status writes for a code, for a host that records it: the text, and
// in format_argument the value a format takes (the code, or the modem's byte), or -1 when
// the text is a plain line.
const char* status_message_text(StatusCode code, int16_t& format_argument);

// The usage text; returns status_shown_only. It follows the message of a declined download.
StatusCode show_usage();
