// The operator's screens: the settings confirmation and the title screen.
// (The usage text lives with the status messages, which print it too.)
#pragma once

#include "status/run_state.h"

extern const char* const rights_notice;

StatusCode confirm_settings();                  // 1 declined, 23 confirmed
StatusCode show_title_screen(const char* text); // text from the switch letter on; 3
