// Wake, probe and identify the modem, then send the phase command and wait
// for the erase.
#pragma once
#include <stdint.h>

#include "build_settings.h"
#include "status/run_state.h"

extern const uint8_t wake_sequence[wake_sequence_length];
extern const uint16_t loader_phase_guard;
extern const uint16_t code_phase_guard;

// The reply bytes in order of arrival.
enum IdentPosition : uint8_t {
    ident_wake_reply = 0,
    ident_country = 1,
    ident_platform = 2,
    ident_reserved = 3,
    ident_spare = 4,
    ident_reply_length = 5
};
struct IdentReply {
    uint8_t bytes[ident_reply_length];
};
extern IdentReply ident_reply;

// What a modem answers the wake sequence with; any other byte before it is passed over.
inline bool is_wake_reply(uint8_t b) {
    return b == 0x3F || b == 0xE3 || b == 0xE4;
}

extern const int16_t accepted_platforms[2];
extern const int16_t accepted_countries[3];

// Run-wide: once set they stay set, so a second handshake cannot fail on them.
extern int16_t platform_ok;
extern int16_t country_ok;

// Ticks allowed for each erase status; a flash erase takes seconds, not a minute.
const uint16_t erase_wait_ticks = 1092;

StatusCode handshake(int16_t phase_code, int16_t phase_number);
int16_t look_for_modem(int16_t phase_code, int16_t phase_number);

void handshake_state_init();
