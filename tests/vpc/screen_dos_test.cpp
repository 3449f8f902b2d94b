// The text screen (teletype and console operations) and the DOS file table.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "vpc/machine.h"

namespace {

// Writes through the DOS and console calls and reads the result back from the bound machine's
// screen and file table. The console calls count columns and rows from 1, the screen object from
// 0. The row helper cuts trailing blanks, and a row of blanks gives an empty string, because npos
// + 1 wraps to 0.
class ScreenTest : public ::testing::Test {
  protected:
    ScreenTest() : machine(config()) { machine.bind(); }
    static vpc::MachineConfig config() {
        vpc::MachineConfig c;
        c.startup_attribute = 0x9E; // blinking yellow on blue
        return c;
    }
    std::string row(int r) {
        std::string text = machine.screen().row_text(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    vpc::Machine machine;
};

TEST_F(ScreenTest, TeletypeHandlesControlsWrapAndScroll) {
    // Carriage return and backspace only move the cursor: X replaces the a, and NE replaces the
    // last two letters of line.
    dos_write_stdout("ab\rX\r\nline\b\bNE\a", 15);
    EXPECT_EQ(row(0), "Xb");
    EXPECT_EQ(row(1), "liNE");
    EXPECT_EQ(machine.screen().bells(), 1u);
    // Only a carriage return directly before a line feed is dropped; the lone one stays.
    EXPECT_EQ(machine.dos().stdout_host(), "ab\rX\nline\b\bNE\a");
    std::string long_line(85, 'w');
    dos_write_stdout(long_line.data(), 85);
    // The cursor stood at column 4 of row 1, and 4 + 85 = 89 wraps to column 9 of row 2.
    EXPECT_EQ(machine.screen().cursor_row(), 2);
    EXPECT_EQ(machine.screen().cursor_column(), 9);
    // From row 2, 30 line feeds scroll a 25-row screen eight times, so all the text leaves.
    for (int i = 0; i < 30; i++) dos_write_stdout("\r\n", 2);
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(machine.screen().cursor_row(), 24);
}

TEST_F(ScreenTest, ConsoleOperationsUseTheCurrentAttribute) {
    // Clears the background bits but keeps blinking: 0x9E becomes 0x8E.
    console_set_background(0);
    console_clear();
    EXPECT_EQ(machine.screen().attribute_at(79, 24), 0x8E);
    console_goto(20, 1);
    console_set_attribute(0x5B);
    console_write("Hi");
    EXPECT_EQ(machine.screen().char_at(19, 0), 'H');
    EXPECT_EQ(machine.screen().attribute_at(20, 0), 0x5B);
    EXPECT_EQ(machine.screen().attribute_at(21, 0), 0x8E);
    console_cursor_hidden();
    EXPECT_FALSE(machine.screen().cursor_visible());
    console_cursor_normal();
    EXPECT_TRUE(machine.screen().cursor_visible());
    console_previous_mode();
    EXPECT_EQ(machine.screen().attribute(), 0x1E) << "start-up attribute, blinking cleared";
    EXPECT_EQ(machine.screen().mode_sets(), 0u) << "the mode had not changed";
    dos_write_stdout("z", 1); // standard output keeps the cell's attribute
    EXPECT_EQ(machine.screen().attribute_at(21, 0), 0x8E);
}

TEST_F(ScreenTest, FilesOpenReadCloseAndAreCounted) {
    machine.dos().add_file("NVX.CFG", "AT&F\r\nATZ\r\n");
    EXPECT_EQ(dos_open_read("missing.cfg"), -1);
    int16_t handle = dos_open_read("nvx.cfg");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(machine.dos().open_files(), 1);
    uint8_t buffer[8];
    EXPECT_EQ(dos_read(handle, buffer, 8), 8);
    // The file has 11 bytes, so 8 are followed by 3, and then 0 marks the end.
    EXPECT_EQ(dos_read(handle, buffer, 8), 3);
    EXPECT_EQ(dos_read(handle, buffer, 8), 0);
    // A handle that was never opened gives an error but records no fault.
    EXPECT_EQ(dos_read(99, buffer, 8), -1);
    dos_close(handle);
    EXPECT_EQ(machine.dos().open_files(), 0);
    EXPECT_TRUE(machine.faults().empty());
}

} // namespace
