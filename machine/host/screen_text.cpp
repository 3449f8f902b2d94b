/*
 * Turns a screen into text in two independent ways, its characters as UTF-8 or its attributes as
 * hex digits, one line for each row.
 */
#include "host/screen_text.h"

#include "host/cp437.h"

namespace host {

std::string screen_as_text(const TextScreen& screen) {
    std::string out;
    for (int r = 0; r < TextScreen::rows; r++) {
        std::string line;
        for (int c = 0; c < TextScreen::columns; c++)
            append_cp437_glyph(line, screen.character[r][c]);
        // Trailing spaces are cut: "OK" and then spaces gives end 1, so the erase starts at 2. A
        // row of spaces gives npos and becomes an empty line.
        size_t end = line.find_last_not_of(' ');
        line.erase(end == std::string::npos ? 0 : end + 1);
        out += line + "\n";
    }
    return out;
}

std::string screen_attributes(const TextScreen& screen) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out =
        "attributes, two hex digits a cell: background (high), foreground (low)\n"
        "  0 black  1 blue  2 green  3 cyan  4 red  5 magenta  6 brown  7 light grey\n"
        "  8 dark grey  9 light blue  A light green  B light cyan  C light red\n"
        "  D light magenta  E yellow  F white; a background of 8 or more blinks\n";
    for (int r = 0; r < TextScreen::rows; r++) {
        for (int c = 0; c < TextScreen::columns; c++) {
            uint8_t a = screen.attribute[r][c];
            // 0x1F comes out as "1F": 0x1F >> 4 is 1, 0x1F & 15 is 15.
            out += hex[a >> 4];
            out += hex[a & 15];
        }
        out += "\n";
    }
    return out;
}

} // namespace host
