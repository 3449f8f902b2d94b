// The text-mode console through the video BIOS (int 10h), page 0, 80x25.
#include "platform/console.h"

#include "console_state.h"

namespace {

const uint8_t columns = 80;
const uint8_t rows = 25;
// Cursor shapes go to the BIOS in CX, start scan line in the high byte and end line in the low
// byte. Bit 5 of the start line turns the cursor off.
const uint16_t hidden_cursor = 0x2000;
const uint16_t colour_cursor = 0x0607;
const uint16_t mono_cursor = 0x0B0C;
const uint8_t mono_mode = 7;

// Colour for characters, clears and scrolled-in lines: foreground in the low four bits, background
// in bits 4 to 6, blink or bright background in bit 7.
uint8_t attribute = 0x07;
uint8_t startup_attribute = 0x07;
uint8_t startup_mode = 3;

// Some video BIOSes do not keep BP or SI/DI across a call: keep them here.
// Returns AX; the registers the BIOS hands back are left in cx and dx.
uint16_t video_query(uint16_t ax, uint16_t bx, uint16_t& cx, uint16_t& dx) {
    __asm__ volatile("push %%bp\n\t"
                     "push %%si\n\t"
                     "push %%di\n\t"
                     "int $0x10\n\t"
                     "pop %%di\n\t"
                     "pop %%si\n\t"
                     "pop %%bp"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                     :
                     : "memory");
    return ax;
}

void video_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    video_query(ax, bx, cx, dx);
}

uint8_t video_mode() {
    uint16_t cx = 0, dx = 0;
    // The mode comes back in AL; the cast drops the column count in AH.
    return static_cast<uint8_t>(video_query(0x0F00, 0, cx, dx));
}

void cursor_position(uint8_t& column, uint8_t& row) {
    uint16_t cx = 0, dx = 0;
    (void)video_query(0x0300, 0, cx, dx);
    column = static_cast<uint8_t>(dx);
    row = static_cast<uint8_t>(dx >> 8);
}

void set_cursor_position(uint8_t column, uint8_t row) {
    video_call(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | column));
}

// Keeps the column, as a bare line feed does. On the bottom row the cursor stays put and the whole
// window, from 0,0 to DX = 0x184F (row 24, column 79), scrolls up one line.
void line_feed(uint8_t row) {
    if (row < rows - 1) {
        uint8_t column, current_row;
        cursor_position(column, current_row);
        set_cursor_position(column, static_cast<uint8_t>(row + 1));
        return;
    }
    video_call(0x0601, static_cast<uint16_t>(attribute << 8), 0,
               static_cast<uint16_t>((rows - 1) << 8 | (columns - 1)));
}

} // namespace

void console_startup() {
    startup_mode = video_mode();
    uint16_t cx = 0, dx = 0;
    // Function 08h reads the character cell under the cursor, with its attribute in AH, so this
    // must run before the program changes the screen.
    startup_attribute = static_cast<uint8_t>(video_query(0x0800, 0, cx, dx) >> 8);
    attribute = startup_attribute;
}

void console_clear() {
    // A scroll count of zero in AL blanks the whole window.
    video_call(0x0600, static_cast<uint16_t>(attribute << 8), 0,
               static_cast<uint16_t>((rows - 1) << 8 | (columns - 1)));
    set_cursor_position(0, 0);
}

// Coordinates count from 1, and one out of range leaves that axis alone: console_goto(0, 5) keeps
// the column and moves to BIOS row 4.
void console_goto(uint8_t column, uint8_t row) {
    uint8_t current_column, current_row;
    cursor_position(current_column, current_row);
    if (column >= 1 && column <= columns) current_column = static_cast<uint8_t>(column - 1);
    if (row >= 1 && row <= rows) current_row = static_cast<uint8_t>(row - 1);
    set_cursor_position(current_column, current_row);
}

void console_set_attribute(uint8_t value) {
    attribute = value;
}

void console_set_background(uint8_t colour) {
    // Keeps the foreground and bit 7: attribute 0x07 with colour 1 becomes 0x17.
    attribute = static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

void console_write_char(char c) {
    uint8_t column, row;
    cursor_position(column, row);
    switch (c) {
    case '\r':
        set_cursor_position(0, row);
        return;
    case '\n':
        line_feed(row);
        return;
    case '\b':
        if (column > 0) set_cursor_position(static_cast<uint8_t>(column - 1), row);
        return;
    case '\a':
        video_call(0x0E07, 0, 0, 0);
        return;
    default:
        break;
    }
    // Function 09h writes the character in the current attribute but does not move the cursor, so
    // the steps below advance it.
    video_call(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c)), attribute, 1, 0);
    if (++column < columns) {
        set_cursor_position(column, row);
        return;
    }
    // The column must be reset first, because line_feed reads the cursor back and keeps its
    // column. Filling the last cell of the bottom row scrolls at once.
    set_cursor_position(0, row);
    line_feed(row);
}

void console_write(const char* text) {
    for (; *text; text++) console_write_char(*text);
}

void console_cursor_hidden() {
    video_call(0x0100, 0, hidden_cursor, 0);
}

void console_cursor_normal() {
    video_call(0x0100, 0, video_mode() == mono_mode ? mono_cursor : colour_cursor, 0);
}

void console_previous_mode() {
    // Setting a mode clears the screen, so it is done only if the mode has changed.
    if (video_mode() != startup_mode) video_call(startup_mode, 0, 0, 0);
    // Bit 7 is dropped, so a start-up attribute of 0x87 comes back as 0x07.
    attribute = static_cast<uint8_t>(startup_attribute & 0x7F);
}
