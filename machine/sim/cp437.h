// Code page 437, the PC's character set, drawn as UTF-8 on a modern terminal.
#pragma once
#include <stdint.h>

#include <string>

namespace sim {

// Appends the UTF-8 form of one CP437 byte; bytes below 0x80 stay as they are.
void append_cp437_as_utf8(std::string& out, uint8_t byte);

} // namespace sim
