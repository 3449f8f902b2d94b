// The PC's screen drawn on a terminal as the PC shows it: colours, the cursor,
// code page 437 as UTF-8, each change drawn in place with ANSI sequences. It
// draws below where the terminal's cursor was, takes only the rows the PC has
// used (a plain run looks like a plain program's output), and follows the PC's
// scrolling by scrolling the terminal, so what scrolls off stays readable
// above. No byte of a cell is ever sent as a control character.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "host/text_screen.h"

namespace host {

class ScreenMirror {
  public:
    // terminal_rows: how many the terminal has (0: unknown, taken as enough);
    // one with fewer than 25 shows the PC's lower rows, down to the cursor.
    explicit ScreenMirror(int terminal_rows = 0, uint8_t blank_attribute = 0x07);
    // The terminal bytes that bring the terminal from the last drawn screen to this one.
    std::string update(const TextScreen& screen);
    // The bytes that leave the terminal ready for the shell: colours back, the
    // cursor shown, on a fresh line below what the PC showed and every note.
    std::string finish();
    // A line of the host's own (already printable): drawn below the PC's screen, never in
    // it, the newest few while the screen is drawn and all of them at finish(). The screen
    // gives up rows to them on a terminal too short for both.
    void add_note(const std::string& line);

    static const int notes_shown = 3;

  private:
    void move_to(std::string& out, int row, int column);
    void set_attribute(std::string& out, uint8_t attribute);
    bool row_used(const TextScreen& screen, int row) const;
    int shown_notes() const;
    void draw_notes(std::string& out, int from, int count, size_t width);

    uint8_t blank_attribute_;
    int terminal_rows_; // 0: unknown, taken as enough
    int height_;        // terminal rows the screen may take
    int view_ = 0;      // the PC's first row shown
    bool started_ = false;
    TextScreen shown_;   // what the terminal shows now
    int rows_taken_ = 0; // terminal rows given to the screen so far
    int row_ = 0;        // the terminal's cursor, in screen rows and columns
    int column_ = 0;
    int attribute_ = -1; // the terminal's current colours as a PC attribute; -1 unknown
    bool cursor_visible_ = true;
    uint32_t scrolls_ = 0;
    int changes_[TextScreen::columns]; // per column: the next changed column of the row
    std::vector<std::string> notes_;
    int notes_drawn_ = 0; // terminal rows below the screen that the notes took
};

} // namespace host
