// The operator's screens: the settings confirmation and the title screen.
// (The usage text lives with the status messages, which print it too.)
#pragma once

#include "status/run_state.h"

extern const char* const rights_notice;

StatusCode confirm_settings(); // status_declined or status_go_ahead
// text from the switch letter on; status_shown_only
StatusCode show_title_screen(const char* text);
