// Reading a text file as the DOS C library does in text mode: carriage
// returns are skipped and Ctrl-Z ends the file.
#pragma once
#include <stdint.h>

bool script_open(const char* name);
// As fgets: at most size - 1 characters, up to and including a line feed.
// False when nothing could be read (end of file or a read error).
bool script_read_line(char* line, uint16_t size);
void script_close();
