#include "host/screen_mirror.h"

#include <cstdio>
#include <cstring>

#include "host/cp437.h"

namespace host {

namespace {

// The PC's colour numbers in the terminal's order (PC: blue is 1, red 4).
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

ScreenMirror::ScreenMirror(int terminal_rows, uint8_t blank_attribute)
    : blank_attribute_(blank_attribute), terminal_rows_(terminal_rows),
      height_(terminal_rows > 0 && terminal_rows < TextScreen::rows ? terminal_rows
                                                                    : TextScreen::rows) {
    for (int r = 0; r < TextScreen::rows; r++)
        for (int c = 0; c < TextScreen::columns; c++) {
            shown_.character[r][c] = ' ';
            shown_.attribute[r][c] = blank_attribute;
        }
}

bool ScreenMirror::row_used(const TextScreen& screen, int row) const {
    for (int c = 0; c < TextScreen::columns; c++)
        if ((screen.character[row][c] != ' ' && screen.character[row][c] != 0) ||
            screen.attribute[row][c] != blank_attribute_)
            return true;
    return false;
}

void ScreenMirror::set_attribute(std::string& out, uint8_t attribute) {
    if (attribute == attribute_) return;
    attribute_ = attribute;
    if (attribute == blank_attribute_) { // the terminal's own colours
        out += "\x1b[0m";
        return;
    }
    char sequence[32];
    int foreground = ansi_colour[attribute & 7];
    int background = ansi_colour[(attribute >> 4) & 7];
    snprintf(sequence, sizeof sequence, "\x1b[0;%d;%d%sm",
             (attribute & 0x08) ? 90 + foreground : 30 + foreground, 40 + background,
             (attribute & 0x80) ? ";5" : "");
    out += sequence;
}

void ScreenMirror::move_to(std::string& out, int row, int column) {
    char sequence[32];
    if (row > row_) {
        snprintf(sequence, sizeof sequence, "\x1b[%dB", row - row_);
        out += sequence;
    } else if (row < row_) {
        snprintf(sequence, sizeof sequence, "\x1b[%dA", row_ - row);
        out += sequence;
    }
    row_ = row;
    if (column != column_ || column_ >= TextScreen::columns) {
        out += '\r';
        if (column > 0) {
            snprintf(sequence, sizeof sequence, "\x1b[%dC", column);
            out += sequence;
        }
        column_ = column;
    }
}

int ScreenMirror::shown_notes() const {
    int count = static_cast<int>(notes_.size());
    return count < notes_shown ? count : notes_shown;
}

void ScreenMirror::add_note(const std::string& line) {
    notes_.push_back(line);
    // The screen and the notes below it fit the terminal, so that moving up to the screen's
    // top never hits the terminal's.
    if (terminal_rows_ > 0) {
        int rows = terminal_rows_ - shown_notes();
        if (rows < 1) rows = 1;
        if (rows < height_) height_ = rows;
    }
}

// Rows from..from+count-1 below the screen's last row, each cleared and given its note; the
// cursor is left at the start of the last.
void ScreenMirror::draw_notes(std::string& out, int from, int count, size_t width) {
    move_to(out, rows_taken_ - 1, 0);
    set_attribute(out, blank_attribute_);
    for (int i = 0; i < count; i++) {
        out += "\r\n\x1b[2K";
        out += notes_[static_cast<size_t>(from + i)].substr(0, width);
    }
    out += '\r';
    row_ = rows_taken_ - 1 + count;
    column_ = 0;
}

std::string ScreenMirror::update(const TextScreen& screen) {
    std::string out;
    const int rows_before = rows_taken_;
    if (!started_) {
        started_ = true;
        rows_taken_ = 1; // the row the terminal's cursor is on
        out += "\r";
        out += "\x1b[0m";
        attribute_ = blank_attribute_;
    }
    // Rows the PC now uses: its cursor's and any below it that show something.
    int needed = screen.cursor_row + 1;
    for (int r = TextScreen::rows - 1; r >= needed; r--)
        if (row_used(screen, r)) {
            needed = r + 1;
            break;
        }
    // A terminal with fewer rows than the PC's screen shows its lower rows.
    int view = needed > height_ ? needed - height_ : 0;
    // The PC scrolled, or the rows shown moved down: the terminal's lines are
    // relabelled, not redrawn; what went off the top stays above, in the
    // terminal's own scrollback. Shown rows that moved up are drawn afresh.
    uint32_t scrolled = screen.scrolls - scrolls_;
    scrolls_ = screen.scrolls;
    int64_t shift = static_cast<int64_t>(scrolled) + view - view_;
    view_ = view;
    bool redraw = shift < 0;
    if (shift > 0) {
        int lines = shift > 2 * TextScreen::rows ? 2 * TextScreen::rows : static_cast<int>(shift);
        int kept = rows_taken_ - lines;
        if (kept < 1) { // the new top row lies below the rows taken: reach it
            move_to(out, rows_taken_ - 1, 0);
            set_attribute(out, blank_attribute_);
            for (int i = kept; i < 1; i++) out += "\r\n\x1b[2K";
            row_ = 0;
            column_ = 0;
            kept = 1;
        } else {
            row_ -= lines;
        }
        rows_taken_ = kept;
        for (int r = 0; r < TextScreen::rows; r++) {
            int from = r + lines;
            for (int c = 0; c < TextScreen::columns; c++) {
                bool inside = from < TextScreen::rows && r < kept;
                shown_.character[r][c] = inside ? shown_.character[from][c] : ' ';
                shown_.attribute[r][c] = inside ? shown_.attribute[from][c] : blank_attribute_;
            }
        }
    }
    // Rows the terminal has not given yet (shown_ counts from the first row shown).
    if (needed - view_ > rows_taken_) {
        move_to(out, rows_taken_ - 1, 0);
        set_attribute(out, blank_attribute_);
        for (int r = rows_taken_; r < needed - view_; r++) out += "\r\n\x1b[2K";
        rows_taken_ = needed - view_;
        row_ = rows_taken_ - 1;
        column_ = 0;
    }
    const int short_gap = 4; // unchanged cells rewritten rather than skipped with a move
    for (int r = 0; r < rows_taken_; r++) {
        int p = r + view_; // the PC's row shown on this one
        int next_change = TextScreen::columns;
        for (int c = TextScreen::columns - 1; c >= 0; c--) {
            uint8_t ch = screen.character[p][c];
            uint8_t attribute = screen.attribute[p][c];
            bool changed =
                redraw || ch != shown_.character[r][c] || attribute != shown_.attribute[r][c];
            if (changed) next_change = c;
            changes_[c] = next_change;
        }
        for (int c = 0; c < TextScreen::columns; c++) {
            uint8_t ch = screen.character[p][c];
            uint8_t attribute = screen.attribute[p][c];
            if (changes_[c] != c) {
                bool here = row_ == r && column_ == c && attribute == attribute_;
                if (!here || changes_[c] - c > short_gap || changes_[c] == TextScreen::columns)
                    continue;
            }
            move_to(out, r, c);
            set_attribute(out, attribute);
            append_cp437_glyph(out, ch);
            column_++;
            shown_.character[r][c] = ch;
            shown_.attribute[r][c] = attribute;
        }
    }
    // The notes below the screen, again wherever it moved or grew over them.
    int notes = shown_notes();
    if (notes > 0 && (notes != notes_drawn_ || shift != 0 || rows_taken_ != rows_before)) {
        draw_notes(out, static_cast<int>(notes_.size()) - notes, notes, TextScreen::columns - 1);
        notes_drawn_ = notes;
    }
    int cursor = screen.cursor_row - view_;
    move_to(out, cursor < rows_taken_ ? cursor : rows_taken_ - 1, screen.cursor_column);
    if (screen.cursor_visible != cursor_visible_) {
        cursor_visible_ = screen.cursor_visible;
        out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
    }
    return out;
}

std::string ScreenMirror::finish() {
    std::string out;
    if (!started_) return out;
    // Below the last row in use, and below the cursor unless it begins an empty row.
    int target = column_ == 0 ? row_ : row_ + 1;
    for (int r = 0; r < rows_taken_; r++)
        if (row_used(shown_, r) && r + 1 > target) target = r + 1;
    set_attribute(out, blank_attribute_);
    if (target < rows_taken_) {
        move_to(out, target, 0);
    } else {
        move_to(out, rows_taken_ - 1, 0);
        out += "\r\n";
    }
    // Every note in full; then the rows the newest took while the screen was drawn, where the
    // list ends above them.
    int row = target;
    for (const std::string& note : notes_) {
        out += "\x1b[2K" + note + "\r\n";
        row++;
    }
    int last_drawn = rows_taken_ + notes_drawn_ - 1;
    if (notes_drawn_ > 0 && row <= last_drawn) {
        out += "\x1b[2K";
        for (int r = row + 1; r <= last_drawn; r++) out += "\n\x1b[2K";
        if (last_drawn > row) out += "\x1b[" + std::to_string(last_drawn - row) + "A";
    }
    out += "\x1b[0m\x1b[?25h";
    return out;
}

} // namespace host
