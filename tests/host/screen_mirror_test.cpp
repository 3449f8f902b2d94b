// The screen mirror against a small terminal that does what its sequences say:
// after every update the terminal shows the PC's screen, below the rows that
// scrolled off, with the cursor where the PC has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/operator_console.h"
#include "host/cp437.h"
#include "host/screen_mirror.h"
#include "vpc/screen.h"

namespace {

// An endless terminal, 80 columns wide: cursor moves, CR, LF, erase line, SGR,
// cursor shown or hidden; any other control byte is a failure.
class Terminal {
  public:
    explicit Terminal(int height = 25) : height_(height) {}
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == '\r') {
                column_ = 0;
                i++;
            } else if (b == '\n') {
                row_++;
                if (row_ > bottom_) bottom_ = row_;
                i++;
            } else if (b == 0x1B) {
                i = escape(bytes, i + 1);
            } else if (b < 0x20 || b == 0x7F) {
                ADD_FAILURE() << "control byte " << int(b) << " sent to the terminal";
                i++;
            } else {
                size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                put(bytes.substr(i, length));
                i += length;
            }
        }
    }
    std::string cell(int row, int column) const {
        if (row < 0 || row >= static_cast<int>(cells_.size())) return " ";
        return cells_[row][column];
    }
    bool coloured(int row, int column) const {
        return row >= 0 && row < static_cast<int>(colours_.size()) && colours_[row][column];
    }
    int row() const { return row_; }
    int column() const { return column_; }
    bool cursor_shown() const { return cursor_shown_; }

  private:
    void grow() {
        while (static_cast<int>(cells_.size()) <= row_) {
            cells_.emplace_back(80, " ");
            colours_.emplace_back(80, false);
        }
    }
    void put(const std::string& glyph) {
        ASSERT_GE(row_, 0);
        ASSERT_LT(column_, 80) << "a cell beyond the 80th column";
        grow();
        cells_[row_][column_] = glyph;
        colours_[row_][column_] = coloured_;
        column_++;
    }
    size_t escape(const std::string& bytes, size_t i) {
        EXPECT_EQ(bytes[i], '[');
        i++;
        bool private_mode = bytes[i] == '?';
        if (private_mode) i++;
        std::string parameters;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'))
            parameters += bytes[i++];
        char final = bytes[i++];
        int n = parameters.empty() ? 1 : std::atoi(parameters.c_str());
        if (private_mode) {
            EXPECT_EQ(parameters, "25");
            cursor_shown_ = final == 'h';
        } else if (final == 'A') {
            row_ -= n;
            EXPECT_GT(row_, bottom_ - height_) << "the cursor moved above the terminal's top";
        } else if (final == 'B') {
            row_ += n;
            EXPECT_LE(row_, bottom_) << "the cursor moved below the terminal's bottom";
        } else if (final == 'C') {
            column_ += n;
        } else if (final == 'K') {
            EXPECT_EQ(parameters, "2");
            grow();
            cells_[row_].assign(80, " ");
            colours_[row_].assign(80, false);
        } else if (final == 'm') {
            coloured_ = parameters != "0";
        } else {
            ADD_FAILURE() << "unexpected sequence ending in " << final;
        }
        return i;
    }

    std::vector<std::vector<std::string>> cells_;
    std::vector<std::vector<bool>> colours_;
    int height_;
    int row_ = 0, column_ = 0;
    int bottom_ = 0; // the lowest row reached: the terminal's last row
    bool coloured_ = false;
    bool cursor_shown_ = true;
};

// The terminal's rows from the one the PC's cursor is on: the PC's rows as far
// up as the terminal reaches, and all below.
void expect_mirrored(const Terminal& terminal, const vpc::Screen& screen, const std::string& when,
                     int height = 25) {
    int top = terminal.row() - screen.cursor_row(); // the PC's row 0 on the terminal
    int first = screen.cursor_row() - (height - 1);
    for (int r = first > 0 ? first : 0; r < vpc::Screen::rows; r++)
        for (int c = 0; c < vpc::Screen::columns; c++) {
            std::string glyph;
            host::append_cp437_glyph(glyph, static_cast<uint8_t>(screen.char_at(c, r)));
            ASSERT_EQ(terminal.cell(top + r, c), glyph)
                << when << ": row " << r << ", column " << c;
            ASSERT_EQ(terminal.coloured(top + r, c), screen.attribute_at(c, r) != 0x07)
                << when << ": row " << r << ", column " << c;
        }
    EXPECT_EQ(terminal.column(), screen.cursor_column()) << when;
    EXPECT_EQ(terminal.cursor_shown(), screen.cursor_visible()) << when;
}

void teletype(vpc::Screen& screen, const std::string& text) {
    for (char c : text) screen.teletype(c);
}

struct MirrorCase {
    const char* name;
    int lines;        // lines written through the teletype
    int update_every; // lines between updates
    int height;       // the terminal's rows
};

class ScreenMirrorTest : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(ScreenMirrorTest, TerminalShowsThePcScreen) {
    const MirrorCase& c = GetParam();
    vpc::Screen screen(0x07);
    host::ScreenMirror mirror(c.height);
    Terminal terminal(c.height);
    for (int line = 1; line <= c.lines; line++) {
        teletype(screen, "line " + std::to_string(line) + ": \x1b[2J \x01\x7f\xb0\xdb\r\n");
        if (line % c.update_every == 0 || line == c.lines) {
            terminal.feed(mirror.update(front::text_screen(screen)));
            expect_mirrored(terminal, screen, "after line " + std::to_string(line), c.height);
        }
    }
    terminal.feed(mirror.finish());
    EXPECT_EQ(terminal.column(), 0);
    EXPECT_TRUE(terminal.cursor_shown());
}

INSTANTIATE_TEST_SUITE_P(
    Scrolling, ScreenMirrorTest,
    ::testing::Values(MirrorCase{"a_few_lines", 5, 1, 25},
                      MirrorCase{"scrolls_one_at_a_time", 60, 1, 25},
                      MirrorCase{"scrolls_seven_at_once", 60, 7, 25},
                      MirrorCase{"scrolls_past_a_whole_screen", 80, 30, 25},
                      MirrorCase{"first_update_after_scrolling", 40, 40, 25},
                      MirrorCase{"terminal_of_24_rows", 60, 1, 24},
                      MirrorCase{"terminal_of_24_rows_seven_at_once", 60, 7, 24},
                      MirrorCase{"terminal_of_10_rows", 40, 3, 10}),
    [](const ::testing::TestParamInfo<MirrorCase>& info) { return std::string(info.param.name); });

TEST(ScreenMirror, ColoursPositionsAndABarDrawnInPlace) {
    for (int height : {25, 24}) {
        SCOPED_TRACE("terminal rows: " + std::to_string(height));
        vpc::Screen screen(0x07);
        host::ScreenMirror mirror(height);
        Terminal terminal(height);
        teletype(screen, "first\r\n");
        terminal.feed(mirror.update(front::text_screen(screen)));
        // A title screen: colours everywhere, text at the bottom row.
        screen.set_attribute(0x1F);
        screen.clear();
        screen.go_to(10, 25);
        screen.write_char('X');
        screen.set_cursor_shape(vpc::Screen::hidden_cursor);
        terminal.feed(mirror.update(front::text_screen(screen)));
        expect_mirrored(terminal, screen, "title screen", height);
        // Back to plain, a bar drawn in place.
        screen.set_attribute(0x07);
        screen.clear();
        screen.set_cursor_shape(vpc::Screen::normal_cursor);
        teletype(screen, "  ");
        for (int i = 0; i < 50; i++) screen.teletype('\xb0');
        for (int i = 0; i < 50; i++) screen.teletype('\b');
        std::string bytes = mirror.update(front::text_screen(screen));
        terminal.feed(bytes);
        expect_mirrored(terminal, screen, "empty bar", height);
        for (int i = 0; i < 50; i++) {
            screen.teletype('\xdb');
            std::string step = mirror.update(front::text_screen(screen));
            EXPECT_LT(step.size(), 40u) << "block " << i << " redraws more than itself";
            terminal.feed(step);
        }
        expect_mirrored(terminal, screen, "full bar", height);
        int bar_row = terminal.row();
        terminal.feed(mirror.finish());
        EXPECT_EQ(terminal.row(), bar_row + 1);
        EXPECT_EQ(terminal.column(), 0);
    }
}

std::string row_text(const Terminal& terminal, int row) {
    std::string text;
    for (int c = 0; c < 80; c++) text += terminal.cell(row, c);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The host's own lines never land inside the PC's screen: the newest stand below its last
// row while it is drawn, on a terminal of 25 rows too, and all are below it after finish.
TEST(ScreenMirror, NotesStandBelowTheScreenAndAllFollowItAtTheEnd) {
    for (int height : {25, 40}) {
        SCOPED_TRACE("terminal rows: " + std::to_string(height));
        vpc::Screen screen(0x07);
        host::ScreenMirror mirror(height);
        Terminal terminal(height);
        std::vector<std::string> notes;
        for (int line = 1; line <= 40; line++) {
            teletype(screen, "line " + std::to_string(line) + "\r\n");
            if (line == 2 || line == 9 || line == 10 || line == 11 || line == 30) {
                notes.push_back("zep: note " + std::to_string(notes.size() + 1));
                mirror.add_note(notes.back());
            }
            terminal.feed(mirror.update(front::text_screen(screen)));
            int shown = static_cast<int>(notes.size()) < host::ScreenMirror::notes_shown
                            ? static_cast<int>(notes.size())
                            : host::ScreenMirror::notes_shown;
            int rows = height - shown < 25 ? height - shown : 25;
            std::string when = "after line " + std::to_string(line);
            // The PC's rows as far up as the screen may reach, ending at the cursor's.
            int cursor = screen.cursor_row();
            for (int r = cursor - rows + 1 > 0 ? cursor - rows + 1 : 0; r < cursor; r++)
                ASSERT_EQ(row_text(terminal, terminal.row() - cursor + r),
                          "line " + std::to_string(line - cursor + r + 1))
                    << when << ", PC row " << r;
            EXPECT_EQ(row_text(terminal, terminal.row()), "") << when;
            for (int i = 0; i < shown; i++)
                ASSERT_EQ(row_text(terminal, terminal.row() + 1 + i),
                          notes[notes.size() - static_cast<size_t>(shown - i)])
                    << when << ", note row " << i;
            EXPECT_EQ(row_text(terminal, terminal.row() + 1 + shown), "") << when;
        }
        // The PC's first row and the screen's top row shown, redrawn: on a terminal of 25 rows
        // the top lies 21 above the cursor's, the notes taking the rest, and the first is
        // not shown.
        int top = height - 3 < 25 ? 25 - (height - 3) : 0;
        screen.go_to(1, 1);
        screen.write_char('T');
        screen.go_to(1, top + 1);
        screen.write_char('T');
        screen.go_to(1, 25);
        terminal.feed(mirror.update(front::text_screen(screen)));
        EXPECT_EQ(row_text(terminal, terminal.row() - 24 + top),
                  "Tine " + std::to_string(17 + top));
        int cursor_row = terminal.row();
        terminal.feed(mirror.finish());
        EXPECT_EQ(row_text(terminal, cursor_row - 1), "line 40");
        for (size_t i = 0; i < notes.size(); i++)
            EXPECT_EQ(row_text(terminal, cursor_row + static_cast<int>(i)), notes[i]);
        EXPECT_EQ(terminal.row(), cursor_row + static_cast<int>(notes.size()));
        EXPECT_EQ(row_text(terminal, terminal.row()), "");
        EXPECT_EQ(terminal.column(), 0);
    }
}

// A screen that uses few rows: the notes drawn below it are cleared where the whole list,
// written from its first free row, ends above them.
TEST(ScreenMirror, NotesLeaveNoCopyBehindWhenTheScreenEndsHigh) {
    vpc::Screen screen(0x07);
    host::ScreenMirror mirror(25);
    Terminal terminal(25);
    teletype(screen, "one\r\ntwo\r\nthree");
    mirror.add_note("zep: first");
    terminal.feed(mirror.update(front::text_screen(screen)));
    screen.clear(); // the rows taken stay; the screen now ends at its first row
    teletype(screen, "x");
    terminal.feed(mirror.update(front::text_screen(screen)));
    int top = terminal.row();
    terminal.feed(mirror.finish());
    EXPECT_EQ(row_text(terminal, top), "x");
    EXPECT_EQ(row_text(terminal, top + 1), "zep: first");
    for (int r = top + 2; r <= top + 4; r++) EXPECT_EQ(row_text(terminal, r), "") << r;
    EXPECT_EQ(terminal.row(), top + 2);
}

} // namespace
