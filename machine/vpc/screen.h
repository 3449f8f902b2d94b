// The 80x25 colour text screen: cells of character and attribute, the cursor,
// the BIOS teletype for standard output and the direct-video console.
#pragma once
#include <stdint.h>

#include <string>

namespace vpc {

struct Cell {
    char ch;
    uint8_t attribute;
};

class Screen {
  public:
    static const int columns = 80;
    static const int rows = 25;
    static const uint16_t normal_cursor = 0x0607;
    static const uint16_t hidden_cursor = 0x2000;

    explicit Screen(uint8_t startup_attribute);

    // Standard output as the BIOS teletype draws it: cells keep their attribute.
    void teletype(char c);
    // The console operations; rows and columns from 1 in console_goto.
    void clear();
    void go_to(uint8_t column, uint8_t row);
    void set_attribute(uint8_t attribute) { attribute_ = attribute; }
    void set_background(uint8_t colour);
    void write_char(char c);
    void set_cursor_shape(uint16_t shape) { cursor_shape_ = shape; }
    void previous_mode();

    // Readers; row and column from 0.
    std::string row_text(int row) const; // trailing blanks kept, 80 characters
    char char_at(int column, int row) const { return cells_[row][column].ch; }
    uint8_t attribute_at(int column, int row) const { return cells_[row][column].attribute; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    uint16_t cursor_shape() const { return cursor_shape_; }
    bool cursor_visible() const { return (cursor_shape_ & 0x2000) == 0; }
    uint8_t attribute() const { return attribute_; }
    uint8_t video_mode() const { return mode_; }
    uint32_t mode_sets() const { return mode_sets_; }
    uint32_t bells() const { return bells_; }
    // How often the whole screen moved up a line, so a mirror can follow it.
    uint32_t scrolls() const { return scrolls_; }
    // 25 lines of text, a blank line, then 25 lines of attributes in hex.
    std::string dump() const;

  private:
    void put(char c, bool with_current_attribute);
    void line_feed(uint8_t fill_attribute);

    Cell cells_[rows][columns];
    int column_ = 0;
    int row_ = 0;
    uint8_t attribute_;
    uint8_t startup_attribute_;
    uint16_t cursor_shape_ = normal_cursor;
    uint8_t mode_ = 3;
    uint32_t mode_sets_ = 0;
    uint32_t bells_ = 0;
    uint32_t scrolls_ = 0;
};

} // namespace vpc
