// The DOS services the program uses, realised once per machine.
#pragma once
#include <stdint.h>

#include "machine_types.h"

// Function 33h: extended Ctrl-Break checking, read (subfunction 00h) and set (01h).
bool dos_break_checking();
void dos_set_break_checking(bool on);
// The Ctrl-Break handler (interrupt 23h); a nonzero result resumes the program.
void dos_install_break_handler(int (*handler)());

// A vector for interrupt 24h, DOS's call on a critical error, that calls the handler and gives
// DOS its result in AL (0 ignore, 1 retry, 2 abort, 3 fail the call).
InterruptVector dos_critical_error_vector(uint8_t (*handler)());

bool dos_key_available();
uint8_t dos_read_key(); // without echo

// Function 06h of interrupt 21h: one character to the console, no Ctrl-C check.
void dos_direct_output(uint8_t c);

// Bytes to the standard output handle, exactly as given.
void dos_write_stdout(const char* bytes, uint16_t length);

// Files, read only, raw bytes (the text-mode rules live in the core).
int16_t dos_open_read(const char* name); // a handle, or -1
int16_t dos_read(int16_t handle, uint8_t* buffer,
                 uint16_t length); // bytes read, 0 at end, -1 on error
void dos_close(int16_t handle);
