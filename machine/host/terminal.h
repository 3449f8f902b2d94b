// The host's terminal, behind a small interface of its own so that another
// host (Windows) can stand behind it too: standard input as the PC's keyboard,
// standard output as its screen, and the terminal always put back as it was.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace host {

bool input_is_terminal();
bool output_is_terminal();
// Whether standard error is the very terminal standard output is.
bool error_shares_output_terminal();
// The terminal's columns and rows; false when standard output cannot say.
bool output_terminal_size(int& columns, int& rows);

// Standard input one key at a time, without echo; the terminal's signal keys
// (Ctrl-C, Ctrl-\, Ctrl-Z) keep working. The state before is put back by
// keyboard_restore, and by every way out that a signal or exit() takes.
bool keyboard_raw();
// Drops whatever was typed and not read, so nothing is left for the shell,
// and puts the terminal back. Harmless when keyboard_raw was not called.
void keyboard_restore();

enum class Wake { input, signal, timeout };
// Waits for standard input to have something, for a signal that the host
// handles, or for timeout_ms (-1: no limit).
Wake wait_for_input(int timeout_ms);
// What standard input has now, without waiting: bytes read, 0 for none, -1 at
// its end or on an error.
int read_input(uint8_t* buffer, size_t size);

// All of the bytes to standard output; false when it cannot be written (a
// closed pipe, a full disk).
bool write_output(const char* bytes, size_t length);

// Terminal sequences written on every way out while the screen is drawn at a
// terminal (colours back, the cursor shown). Up to 63 bytes, kept as given.
void set_output_restore(const char* sequence);

} // namespace host
