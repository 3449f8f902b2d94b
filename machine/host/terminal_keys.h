// What a terminal's keyboard sends, as the keys an operator pressed: plain
// characters (Enter as CR, Backspace as BS, Esc, Ctrl with a letter), and the
// escape sequences of function and cursor keys, with Shift or Alt.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace host {

enum class NamedKey : uint8_t {
    none,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    up,
    down,
    left,
    right,
    home,
    end,
    insert,
    del,
    page_up,
    page_down
};

struct TerminalKey {
    char character = 0; // when key is none
    NamedKey key = NamedKey::none;
    bool shift = false;
    bool alt = false;
};

// The keys in the bytes that one read of the terminal gave; a sequence cut
// short at the end counts as the keys it began with.
std::vector<TerminalKey> decode_terminal_keys(const uint8_t* bytes, size_t length);

} // namespace host
