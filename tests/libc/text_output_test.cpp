// The core's own printf subset must print what a C library's printf prints,
// with every line feed going out as CR LF, as DOS text mode writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "expected_output.h"
#include "libc/text_output.h"
#include "vpc/machine.h"

namespace {

// Runs the out_ functions against a virtual machine bound in the fixture's constructor and
// compares the raw standard output it collects. Formatted text is checked against the host's
// snprintf, converted to DOS line ends; plain lines and characters are checked against a literal
// string.
class TextOutput : public ::testing::Test {
  protected:
    TextOutput() { machine.bind(); }
    const std::string& written() const { return machine.dos().stdout_raw(); }
    vpc::Machine machine;
};

// The same arguments go to both printers. Output accumulates over a test, so only what was added
// after the size noted before the call is compared. The reference holds 255 characters at most, so
// longer results need another check.
#define EXPECT_PRINTS_AS_PRINTF(...)                                                               \
    do {                                                                                           \
        char reference[256];                                                                       \
        snprintf(reference, sizeof reference, __VA_ARGS__);                                        \
        size_t before = written().size();                                                          \
        out_printf(__VA_ARGS__);                                                                   \
        EXPECT_EQ(written().substr(before), expected_output::dos_text(reference)) << #__VA_ARGS__; \
    } while (0)

TEST_F(TextOutput, FormatsAsPrintfDoes) {
    EXPECT_PRINTS_AS_PRINTF("  ERROR(%02d) Unknown parameter\n", 4);
    EXPECT_PRINTS_AS_PRINTF("%02d|%02d|%02d", 30, 0, 123);
    EXPECT_PRINTS_AS_PRINTF("  COM Port   :%2d\n", 2);
    EXPECT_PRINTS_AS_PRINTF("  Base Addr  : 0x%3X\n", 0x80);
    // A width is a minimum: 0x80 is padded to " 80", while 0xFFFE keeps its four digits.
    EXPECT_PRINTS_AS_PRINTF("  Base Addr  : 0x%3X\n", 0xFFFE);
    EXPECT_PRINTS_AS_PRINTF("%x %X %u", 0xbeefu, 0xc0deu, 65535u);
    EXPECT_PRINTS_AS_PRINTF("  Bit Rate   : %ld bps\n\n", 115200L);
    // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit a
    // 32-bit long.
    EXPECT_PRINTS_AS_PRINTF("%d %d %ld", -1, -32768, -2147483647L - 1);
    EXPECT_PRINTS_AS_PRINTF("[%-4d][%4d][%-6s][%6s][%c][%%]", 7, -7, "ab", "cd", 'Q');
    EXPECT_PRINTS_AS_PRINTF("%s", "");
    EXPECT_PRINTS_AS_PRINTF("\n\nCurrent Settings :\n\n");
}

TEST_F(TextOutput, LinesAndCharactersGoOutInDosTextMode) {
    out_line("  Looking for modem...");
    out_line("");
    out_text("  ");
    out_char('\xB0');
    out_char('\n');
    std::string long_line(300, 'x');
    out_line(long_line.c_str());
    EXPECT_EQ(written(), "  Looking for modem...\r\n\r\n  \xB0\r\n" + long_line + "\r\n");
}

} // namespace
