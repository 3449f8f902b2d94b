// Code page 437, the PC's character set, drawn as UTF-8 on a modern terminal.
#pragma once
#include <stdint.h>

#include <string>

namespace host {

// Appends the UTF-8 form of one CP437 byte; bytes below 0x80 stay as they are.
void append_cp437_as_utf8(std::string& out, uint8_t byte);
// As the PC's screen draws a cell: the control codes as their glyphs too
// (0x1B as an arrow), so that no cell can ever drive a terminal.
void append_cp437_glyph(std::string& out, uint8_t byte);

} // namespace host
