// Standard output as a DOS C library gives it in text mode: every line feed
// goes out as carriage return and line feed. One formatter for every machine.
#pragma once
#include <stdarg.h>
#include <stdint.h>

// printf subset: %d %i %u %x %X %c %s %%, the 'l' length, '0' and '-' flags, a width.
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_vprintf(const char* format, va_list args);
void out_line(const char* text); // text and a line end, as puts
void out_text(const char* text); // text alone, as fputs
void out_char(char c);           // as putchar
