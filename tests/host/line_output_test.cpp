// DOS's standard output as lines, and a terminal's bytes as the keys pressed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/line_output.h"
#include "host/terminal_keys.h"

namespace {

struct LineCase {
    // Used in the test's name, so letters, digits and underscores only.
    const char* name;
    std::vector<std::string> writes; // as DOS wrote them, with show_partial between
    const char* shown;
};

class LineOutputTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineOutputTest, EachLineAsItFinallyStands) {
    std::string out;
    // The callback returns whether the bytes were written. The false after it selects line mode;
    // the raw test below passes true.
    host::LineOutput lines(
        [&out](const std::string& bytes) {
            out += bytes;
            return true;
        },
        false, nullptr);
    for (size_t i = 0; i < GetParam().writes.size(); i++) {
        // Runs between writes, as when a program pauses in mid-line. A prompt shown here must not
        // be repeated when its newline arrives, so "(Y/N) : " then "\n" comes out once.
        if (i > 0) lines.show_partial();
        lines.write(GetParam().writes[i].data(), GetParam().writes[i].size());
    }
    // "end" has neither a newline nor a show_partial, and must be out by this point with no
    // newline added.
    lines.finish();
    EXPECT_EQ(out, GetParam().shown);
}

// In bar_in_place the empty bar is shown as a partial line and then overwritten. The steps between
// are held back, and the full bar follows on a new line. A return moves to column 0 without
// erasing, so "abcdef\rXY" leaves "XYcdef".
INSTANTIATE_TEST_SUITE_P(
    Forms, LineOutputTest,
    ::testing::Values(LineCase{"crlf", {"one\r\ntwo\r\n"}, "one\ntwo\n"},
                      LineCase{"echo_with_two_returns", {"ATZ\r\r\nOK\r\n"}, "ATZ\nOK\n"},
                      LineCase{"bar_in_place",
                               {"  \xb0\xb0\xb0\b\b\b", "\xdb", "\xdb", "\xdb", "\nnext\n"},
                               "  \xe2\x96\x91\xe2\x96\x91\xe2\x96\x91\n  "
                               "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\nnext\n"},
                      LineCase{"question_then_answer", {"(Y/N) : ", "\n"}, "(Y/N) : \n"},
                      LineCase{"carriage_return_overwrites", {"abcdef\rXY\n"}, "XYcdef\n"},
                      LineCase{"control_bytes_shown", {"AT\x1b[2J\a\x7f\tx\n"}, "AT^[[2J^G^?\tx\n"},
                      LineCase{"unfinished_last_line", {"end"}, "end"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineOutput, RawKeepsTheBytesAndAFailedWriteIsKept) {
    std::string out;
    int calls = 0;
    host::LineOutput raw(
        [&](const std::string& bytes) {
            out += bytes;
            // The first call succeeds (1 < 2) and the second fails (2 < 2), so it is the write of
            // "B" that sets failed().
            return ++calls < 2;
        },
        true, nullptr);
    // Line mode would turn the two returns and newline into one newline, and 0xB0 into UTF-8; raw
    // mode passes all five bytes as they are.
    raw.write("A\r\r\n\xb0", 5);
    EXPECT_EQ(out, "A\r\r\n\xb0");
    EXPECT_FALSE(raw.failed());
    raw.write("B", 1);
    EXPECT_TRUE(raw.failed());
    raw.write("C", 1);
    EXPECT_EQ(calls, 2) << "nothing more is written once a write failed";
}

struct KeyCase {
    const char* name;
    std::string bytes;
    // The key's meaning, not its byte: 0x7F is expected as '\b' and a line feed as '\r'.
    char character;
    host::NamedKey key;
    bool shift, alt;
};

class TerminalKeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeysTest, OneKey) {
    const KeyCase& c = GetParam();
    std::vector<host::TerminalKey> keys = host::decode_terminal_keys(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].character, c.character);
    EXPECT_EQ(keys[0].key, c.key);
    EXPECT_EQ(keys[0].shift, c.shift);
    EXPECT_EQ(keys[0].alt, c.alt);
}

using host::NamedKey;
// In the sequences with a semicolon, the second number is 1 plus the modifiers, Shift counting 1
// and Alt 2: "1;2P" is Shift+F1 and "21;3~" is Alt+F10. ESC before a letter means Alt, while ESC
// with nothing after it is the Esc key.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeysTest,
    ::testing::Values(KeyCase{"letter", "y", 'y', NamedKey::none, false, false},
                      KeyCase{"enter", "\r", '\r', NamedKey::none, false, false},
                      KeyCase{"line_feed_is_enter", "\n", '\r', NamedKey::none, false, false},
                      KeyCase{"backspace", "\x7f", '\b', NamedKey::none, false, false},
                      KeyCase{"esc_alone", "\x1b", '\x1b', NamedKey::none, false, false},
                      KeyCase{"alt_letter", "\x1bx", 'x', NamedKey::none, false, true},
                      KeyCase{"f1", "\x1bOP", 0, NamedKey::f1, false, false},
                      KeyCase{"shift_f1", "\x1b[1;2P", 0, NamedKey::f1, true, false},
                      KeyCase{"f5", "\x1b[15~", 0, NamedKey::f5, false, false},
                      KeyCase{"alt_f10", "\x1b[21;3~", 0, NamedKey::f10, false, true},
                      KeyCase{"up", "\x1b[A", 0, NamedKey::up, false, false},
                      KeyCase{"delete", "\x1b[3~", 0, NamedKey::del, false, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(TerminalKeys, SeveralKeysAndSequencesNotKnown) {
    // The unknown sequence has to be skipped up to its final '~'; dropping just the ESC would type
    // "[99~" as keys. The last two bytes start a sequence that the input ends before completing.
    const std::string bytes = "y\x1b[99~n\x1b[";
    std::vector<host::TerminalKey> keys =
        host::decode_terminal_keys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(keys.size(), 2u) << "an unknown sequence and a cut one give no key";
    EXPECT_EQ(keys[0].character, 'y');
    EXPECT_EQ(keys[1].character, 'n');
}

} // namespace
