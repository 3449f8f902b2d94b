/*
 * Checks that host::printable makes control characters and malformed UTF-8 visible while leaving
 * plain text and valid letters unchanged.
 */
#include "host/printable.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// ASCII controls show as a caret and the byte with bit 0x40 flipped: 0x1B gives ^[ and 0x7F gives
// ^?. C1 controls and invalid bytes show as \xHH.
const Case cases[] = {
    {"plain text", "nvx.cfg", "nvx.cfg"},
    {"escape sequence", "\x1b[2J", "^[[2J"},
    {"carriage return and newline", "a\rb\n", "a^Mb^J"},
    {"delete", "\x7f", "^?"},
    {"NUL", std::string("a\0b", 3), "a^@b"},
    {"UTF-8 letter kept", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"C1 control in UTF-8",
     "\xC2\x9B"
     "2J",
     "\\xC2\\x9B2J"},
    {"raw 8-bit CSI",
     "\x9B"
     "2J",
     "\\x9B2J"},
    {"overlong encoding", "\xC0\xAF", "\\xC0\\xAF"},
    {"truncated sequence", "\xE2\x94", "\\xE2\\x94"},
    {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"box drawing kept", "\xE2\x96\x88", "\xE2\x96\x88"},
};

TEST(Printable, NoControlCharacterReachesTheTerminal) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::printable(c.in), c.out);
    }
}

} // namespace
