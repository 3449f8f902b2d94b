// What a byte from the modem stands for where the program takes it as a status.
#pragma once
#include <stdint.h>

#include "status/run_state.h"

// Where a status byte can come: the erase statuses after the phase command, a byte
// while a payload is still being sent, and the verdict after the whole payload.
enum ModemStatusPlace : uint8_t { modem_erase_status, modem_payload_status, modem_verdict };

// The modem's error statuses 24 to 29 anywhere, 21 and 22 as erase statuses and 20 as
// a verdict are themselves; every other byte is status_unexpected_byte. Either way the
// byte is kept in modem_status_byte, which the message of an unexpected byte names.
StatusCode status_from_modem(uint8_t b, ModemStatusPlace place);
