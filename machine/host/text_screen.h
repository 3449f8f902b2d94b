// The PC's 80x25 text screen as a host draws it: a character and an attribute
// per cell, the cursor, and how often the screen has scrolled so far.
#pragma once
#include <stdint.h>

namespace host {

struct TextScreen {
    static const int columns = 80;
    static const int rows = 25;
    uint8_t character[rows][columns];
    uint8_t attribute[rows][columns];
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    uint32_t scrolls = 0;
};

} // namespace host
