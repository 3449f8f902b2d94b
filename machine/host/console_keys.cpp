#include "host/console_keys.h"

namespace host {

namespace {

// dwControlKeyState bits.
const uint32_t right_alt = 0x01, left_alt = 0x02, right_ctrl = 0x04, left_ctrl = 0x08, shift = 0x10;
const uint16_t vk_f1 = 0x70, vk_f12 = 0x7B;
const int most_repeats = 8;

// The final byte of a cursor key's sequence (ESC [ x), or 0.
char cursor_final(uint16_t vk) {
    switch (vk) {
    case 0x26: // VK_UP
        return 'A';
    case 0x28: // VK_DOWN
        return 'B';
    case 0x27: // VK_RIGHT
        return 'C';
    case 0x25: // VK_LEFT
        return 'D';
    case 0x24: // VK_HOME
        return 'H';
    case 0x23: // VK_END
        return 'F';
    default:
        return 0;
    }
}

// The number of a key sent as ESC [ n ~, or 0.
int tilde_number(uint16_t vk) {
    static const int function_numbers[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    if (vk >= vk_f1 && vk <= vk_f12) return function_numbers[vk - vk_f1];
    switch (vk) {
    case 0x2D: // VK_INSERT
        return 2;
    case 0x2E: // VK_DELETE
        return 3;
    case 0x21: // VK_PRIOR
        return 5;
    case 0x22: // VK_NEXT
        return 6;
    default:
        return 0;
    }
}

std::string one_press(const ConsoleKey& key) {
    bool alt = (key.modifiers & (left_alt | right_alt)) != 0;
    bool ctrl = (key.modifiers & (left_ctrl | right_ctrl)) != 0;
    // AltGr is Ctrl and Alt together and types a character of its own.
    bool alt_gr = (key.modifiers & right_alt) && (key.modifiers & left_ctrl);
    int modifier = 1 + ((key.modifiers & shift) ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    std::string params = modifier > 1 ? "1;" + std::to_string(modifier) : "";
    if (char final = cursor_final(key.virtual_key)) return "\x1b[" + params + final;
    if (int number = tilde_number(key.virtual_key)) {
        std::string out = "\x1b[" + std::to_string(number);
        if (modifier > 1) out += ";" + std::to_string(modifier);
        return out + "~";
    }
    if (key.character == 0 || key.character > 0x7F) return "";
    std::string out;
    if (alt && !alt_gr) out += '\x1b';
    out += static_cast<char>(key.character);
    return out;
}

} // namespace

std::string console_key_bytes(const ConsoleKey& key) {
    std::string press = one_press(key);
    std::string out;
    int repeats = key.repeat < 1 ? 1 : key.repeat > most_repeats ? most_repeats : key.repeat;
    for (int i = 0; i < repeats; i++) out += press;
    return out;
}

} // namespace host
