// A key of the Windows console (a KEY_EVENT_RECORD pressed) as the bytes a terminal sends
// for it, so that one decoder (terminal_keys.h) reads the keyboard of both hosts. Kept
// free of Windows headers: the values are the console's own.
#pragma once
#include <stdint.h>

#include <string>

namespace host {

struct ConsoleKey {
    uint16_t virtual_key = 0; // VK_*
    uint16_t character = 0;   // the UTF-16 unit typed, or 0
    uint32_t modifiers = 0;   // dwControlKeyState
    uint16_t repeat = 1;
};

// Empty for a key that types nothing the PC's keyboard has (a lone Shift, a character
// outside ASCII).
std::string console_key_bytes(const ConsoleKey& key);

} // namespace host
