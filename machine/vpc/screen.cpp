/*
 * Teletype and console output share put(), differing in whether a cell keeps its own attribute or
 * takes the current one. Newlines and wraps both go through line_feed(), which does the scrolling.
 * Positions are held from 0, and go_to() converts from 1.
 */
#include "vpc/screen.h"

#include <cstring>

namespace vpc {

Screen::Screen(uint8_t startup_attribute)
    : attribute_(startup_attribute), startup_attribute_(startup_attribute) {
    for (auto& row : cells_)
        for (auto& cell : row) cell = Cell{' ', startup_attribute};
}

// The column is left alone, and the fill attribute matters only when the bottom row scrolls; the
// cursor then stays on that row.
void Screen::line_feed(uint8_t fill_attribute) {
    if (row_ < rows - 1) {
        row_++;
        return;
    }
    scrolls_++;
    std::memmove(cells_[0], cells_[1], sizeof(Cell) * columns * (rows - 1));
    for (auto& cell : cells_[rows - 1]) cell = Cell{' ', fill_attribute};
}

void Screen::put(char c, bool with_current_attribute) {
    Cell& here = cells_[row_][column_];
    // For teletype output, a line scrolled in takes the attribute of the cell under the cursor.
    uint8_t fill = with_current_attribute ? attribute_ : here.attribute;
    switch (c) {
    case '\r':
        column_ = 0;
        return;
    case '\n':
        line_feed(fill);
        return;
    case '\b':
        // Moves without erasing, and does not go back to the row above.
        if (column_ > 0) column_--;
        return;
    case '\a':
        bells_++;
        return;
    default:
        break;
    }
    here.ch = c;
    if (with_current_attribute) here.attribute = attribute_;
    // The wrap comes at once with the 80th character, so filling the bottom right cell scrolls the
    // screen.
    if (++column_ == columns) {
        column_ = 0;
        line_feed(fill);
    }
}

void Screen::teletype(char c) {
    put(c, false);
}
void Screen::write_char(char c) {
    put(c, true);
}

void Screen::clear() {
    for (auto& row : cells_)
        for (auto& cell : row) cell = Cell{' ', attribute_};
    column_ = 0;
    row_ = 0;
}

void Screen::go_to(uint8_t column, uint8_t row) {
    // Each coordinate is checked by itself: go_to(0, 5) keeps the column and moves to row_ 4.
    if (column >= 1 && column <= columns) column_ = column - 1;
    if (row >= 1 && row <= rows) row_ = row - 1;
}

void Screen::set_background(uint8_t colour) {
    // Keeps the foreground and bit 7: colour 1 turns 0x07 into 0x17.
    attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::previous_mode() {
    // The mode never changes here, so it is not set again.
    attribute_ = startup_attribute_ & 0x7F;
}

std::string Screen::row_text(int row) const {
    std::string text(columns, ' ');
    for (int column = 0; column < columns; column++) text[column] = cells_[row][column].ch;
    return text;
}

std::string Screen::dump() const {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int row = 0; row < rows; row++) out += row_text(row) + "\n";
    out += "\n";
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++) {
            uint8_t a = cells_[row][column].attribute;
            out += hex[a >> 4];
            out += hex[a & 15];
        }
        out += "\n";
    }
    return out;
}

} // namespace vpc
