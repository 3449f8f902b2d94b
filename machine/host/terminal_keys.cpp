/*
 * Walks the bytes of one read from left to right and turns each plain byte or escape sequence into
 * at most one key. decode_terminal_keys finds where a sequence ends, tilde_key and letter_key name
 * its key, and apply_modifier adds Shift and Alt. No state is kept between calls, so a sequence
 * split over two reads is not joined.
 */
#include "host/terminal_keys.h"

namespace host {

namespace {

const uint8_t escape = 0x1B;

NamedKey tilde_key(int number) {
    switch (number) {
    case 1:
    case 7:
        return NamedKey::home;
    case 2:
        return NamedKey::insert;
    case 3:
        return NamedKey::del;
    case 4:
    case 8:
        return NamedKey::end;
    case 5:
        return NamedKey::page_up;
    case 6:
        return NamedKey::page_down;
    case 11:
        return NamedKey::f1;
    case 12:
        return NamedKey::f2;
    case 13:
        return NamedKey::f3;
    case 14:
        return NamedKey::f4;
    case 15:
        return NamedKey::f5;
    case 17:
        return NamedKey::f6;
    case 18:
        return NamedKey::f7;
    case 19:
        return NamedKey::f8;
    case 20:
        return NamedKey::f9;
    case 21:
        return NamedKey::f10;
    case 23:
        return NamedKey::f11;
    case 24:
        return NamedKey::f12;
    default:
        return NamedKey::none;
    }
}

NamedKey letter_key(uint8_t final) {
    switch (final) {
    case 'A':
        return NamedKey::up;
    case 'B':
        return NamedKey::down;
    case 'C':
        return NamedKey::right;
    case 'D':
        return NamedKey::left;
    case 'H':
        return NamedKey::home;
    case 'F':
        return NamedKey::end;
    case 'P':
        return NamedKey::f1;
    case 'Q':
        return NamedKey::f2;
    case 'R':
        return NamedKey::f3;
    case 'S':
        return NamedKey::f4;
    default:
        return NamedKey::none;
    }
}

// The modifier parameter of a sequence: 2 Shift, 3 Alt, 4 both (1 + bits).
void apply_modifier(TerminalKey& key, int modifier) {
    // A missing parameter is 0 and a plain key may send 1, so both leave the flags clear. 6 gives
    // bits 5: Shift is set, Alt is not, and the third bit is ignored.
    if (modifier < 2) return;
    int bits = modifier - 1;
    key.shift = (bits & 1) != 0;
    key.alt = (bits & 2) != 0;
}

} // namespace

std::vector<TerminalKey> decode_terminal_keys(const uint8_t* bytes, size_t length) {
    std::vector<TerminalKey> keys;
    size_t i = 0;
    while (i < length) {
        uint8_t b = bytes[i++];
        TerminalKey key;
        if (b != escape) {
            key.character = static_cast<char>(b == 0x7F ? '\b' : b == '\n' ? '\r' : b);
            keys.push_back(key);
            continue;
        }
        if (i >= length) { // Esc alone
            key.character = static_cast<char>(escape);
            keys.push_back(key);
            continue;
        }
        uint8_t next = bytes[i];
        // Esc O with nothing after it falls through to the end and becomes Alt with O.
        if (next == 'O' && i + 1 < length) { // SS3: F1-F4, cursor keys
            key.key = letter_key(bytes[i + 1]);
            i += 2;
            if (key.key != NamedKey::none) keys.push_back(key);
            continue;
        }
        if (next == '[') { // CSI: numbers, a final byte
            i++;
            int numbers[2] = {0, 0};
            int count = 0;
            while (i < length && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
                if (bytes[i] == ';') {
                    // count stops at 1, so further semicolons cannot push the index past numbers.
                    if (count < 1) count++;
                } else if (numbers[count] < 1000) {
                    // Digits stop counting once the value reaches 1000, so it stays at 9999 or
                    // below and cannot overflow.
                    numbers[count] = numbers[count] * 10 + (bytes[i] - '0');
                }
                i++;
            }
            if (i >= length) break; // cut short: nothing that can be told
            uint8_t final = bytes[i++];
            key.key = final == '~' ? tilde_key(numbers[0]) : letter_key(final);
            // With ~ the first number names the key: Esc [3;2~ is Shift with del. With a letter,
            // Esc [1;2A and Esc [2A both give Shift with up, since count is 0 when no semicolon
            // came.
            apply_modifier(key, final == '~' ? numbers[1] : (count ? numbers[1] : numbers[0]));
            if (key.key != NamedKey::none) keys.push_back(key);
            continue;
        }
        // Esc then a character: Alt with that character.
        key.character = static_cast<char>(next == 0x7F ? '\b' : next);
        key.alt = true;
        i++;
        keys.push_back(key);
    }
    return keys;
}

} // namespace host
