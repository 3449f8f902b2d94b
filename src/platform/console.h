// Text-mode console operations of the PC (direct video, with attributes).
#pragma once
#include <stdint.h>

void console_clear();                           // current attribute, cursor home
void console_goto(uint8_t column, uint8_t row); // both counted from 1
void console_set_attribute(uint8_t attribute);
void console_set_background(uint8_t colour); // bits 4-6 of the attribute
void console_write(const char* text);        // at the cursor, current attribute
void console_write_char(char c);
void console_cursor_hidden();
void console_cursor_normal();
// Text window back to the whole screen, the attribute back to the one found at
// start-up (blinking cleared); the video mode set again only if it changed.
void console_previous_mode();
