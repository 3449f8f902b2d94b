// The run's outcome and the flags that every layer of the download reads.
#pragma once
#include <stdint.h>

// The outcome of a step; a byte from the modem becomes one through status_from_modem.
typedef int16_t StatusCode;

// Every status the run uses, by what it means; 20 to 29 are also the modem's own bytes.
const StatusCode status_declined = 1;   // the operator answered N
const StatusCode status_carry_on = 2;   // no outcome yet; every accepted switch
const StatusCode status_shown_only = 3; // the usage text or the title screen, no download
const StatusCode status_unknown_parameter = 4;
const StatusCode status_not_hexadecimal = 5; // in /A
const StatusCode status_syntax_a = 6;
const StatusCode status_unsupported_bit_rate = 7;
const StatusCode status_syntax_b = 8;
const StatusCode status_unsupported_com_port = 9;
const StatusCode status_syntax_c = 10;
const StatusCode status_unsupported_irq = 11;
const StatusCode status_syntax_i = 12;
const StatusCode status_not_responding = 13; // a wait for the modem ran out
const StatusCode status_handshake_complete = 14;
const StatusCode status_handshake_failed = 15;
const StatusCode status_platform_refused = 16;
const StatusCode status_country_refused = 18;
const StatusCode status_download_verified = 20; // the modem's verdict: the payload arrived whole
const StatusCode status_erasing = 21;
const StatusCode status_erased = 22;
const StatusCode status_go_ahead = 23;          // confirmed, or no confirmation wanted
const StatusCode status_bad_line_checksum = 24; // the first of the modem's error statuses
const StatusCode status_bad_crc = 25;
const StatusCode status_gap_timeout = 26;
const StatusCode status_block_erase_error = 27;
const StatusCode status_write_error = 28;
const StatusCode status_bad_voltage = 29; // the last of them
const StatusCode status_code_corrupted = 30;
const StatusCode status_unknown_message = 31; // no outcome: the number the fallback line shows
const StatusCode status_unexpected_byte = 32;

extern StatusCode run_status;     // status_carry_on at program start: no outcome yet
extern int16_t verbose;           // 1 at start; /Q clears it
extern uint8_t modem_status_byte; // the last byte the modem gave as a status, 0 at start

// Values at program start.
void run_state_init();
