// The Windows console's key events, as the bytes they become, read back by the terminal
// decoder that both hosts share: each key arrives as the key the operator pressed.
#include <gtest/gtest.h>

#include <vector>

#include "host/console_keys.h"
#include "host/terminal_keys.h"

namespace {

// dwControlKeyState bits and virtual keys as the console reports them.
const uint32_t right_alt = 0x01, left_alt = 0x02, left_ctrl = 0x08, shift = 0x10;

struct KeyCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    host::ConsoleKey pressed;
    char character; // expected; 0 with key
    // NamedKey::none when the key is an ordinary character.
    host::NamedKey key;
    bool shift;
    // False for right Alt with left Ctrl: that pair is AltGr, which has already been used up in
    // producing the character, here '@'.
    bool alt;
};

// Leaves repeat at its default, which has to type one key, since the decoding test accepts exactly
// one.
host::ConsoleKey press(uint16_t vk, uint16_t character, uint32_t modifiers = 0) {
    host::ConsoleKey key;
    key.virtual_key = vk;
    key.character = character;
    key.modifiers = modifiers;
    return key;
}

class ConsoleKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Compares decoded keys rather than bytes, so the encoder may use any sequence that the decoder
// reads as the same key. A change to one side that the other does not follow fails here.
TEST_P(ConsoleKeyTest, DecodesAsThePressedKey) {
    const KeyCase& c = GetParam();
    std::string bytes = host::console_key_bytes(c.pressed);
    std::vector<host::TerminalKey> keys =
        host::decode_terminal_keys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Stops the test on a wrong count, since keys[0] below must exist.
    ASSERT_EQ(keys.size(), 1u) << "bytes: " << bytes;
    EXPECT_EQ(keys[0].character, c.character);
    EXPECT_EQ(keys[0].key, c.key);
    EXPECT_EQ(keys[0].shift, c.shift);
    EXPECT_EQ(keys[0].alt, c.alt);
}

using host::NamedKey;
// F4 and F5 stand either side of a change in terminal encoding: F1 to F4 have short letter
// sequences such as ESC O P, while F5 onwards are numbered, as in ESC [15~.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKeyTest,
    ::testing::Values(
        KeyCase{"letter", press(0x59, 'y'), 'y', NamedKey::none, false, false},
        KeyCase{"enter", press(0x0D, '\r'), '\r', NamedKey::none, false, false},
        KeyCase{"escape_alone", press(0x1B, 0x1B), 0x1B, NamedKey::none, false, false},
        KeyCase{"ctrl_c_as_a_character", press(0x43, 0x03, left_ctrl), 0x03, NamedKey::none, false,
                false},
        KeyCase{"alt_letter", press(0x58, 'x', left_alt), 'x', NamedKey::none, false, true},
        KeyCase{"alt_gr_types_its_character", press(0x51, '@', right_alt | left_ctrl), '@',
                NamedKey::none, false, false},
        KeyCase{"f1", press(0x70, 0), 0, NamedKey::f1, false, false},
        KeyCase{"f4", press(0x73, 0), 0, NamedKey::f4, false, false},
        KeyCase{"f5", press(0x74, 0), 0, NamedKey::f5, false, false},
        KeyCase{"f10", press(0x79, 0), 0, NamedKey::f10, false, false},
        KeyCase{"f12", press(0x7B, 0), 0, NamedKey::f12, false, false},
        KeyCase{"shift_f2", press(0x71, 0, shift), 0, NamedKey::f2, true, false},
        KeyCase{"alt_f3", press(0x72, 0, left_alt), 0, NamedKey::f3, false, true},
        KeyCase{"up", press(0x26, 0), 0, NamedKey::up, false, false},
        KeyCase{"left", press(0x25, 0), 0, NamedKey::left, false, false},
        KeyCase{"shift_end", press(0x23, 0, shift), 0, NamedKey::end, true, false},
        KeyCase{"delete", press(0x2E, 0), 0, NamedKey::del, false, false},
        KeyCase{"page_down", press(0x22, 0), 0, NamedKey::page_down, false, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(ConsoleKeys, KeysThePcHasNoneOfTypeNothing) {
    EXPECT_EQ(host::console_key_bytes(press(0x10, 0, shift)), ""); // Shift alone
    // The character decides here, not the virtual key: 0x41 is the A key, yet 0xE9 gives no bytes.
    EXPECT_EQ(host::console_key_bytes(press(0x41, 0x00E9)), "");   // é
}

// The repeat count is held between 1 and 8: 3 types three, 0 still types one, and 1000 stops at
// eight.
TEST(ConsoleKeys, AHeldKeyRepeatsWithinABound) {
    host::ConsoleKey held = press(0x41, 'a');
    held.repeat = 3;
    EXPECT_EQ(host::console_key_bytes(held), "aaa");
    held.repeat = 0;
    EXPECT_EQ(host::console_key_bytes(held), "a");
    held.repeat = 1000;
    EXPECT_EQ(host::console_key_bytes(held), std::string(8, 'a'));
    // Down (0x28) becomes a sequence of several bytes, so the check counts decoded keys: a repeat
    // of 2 must give two complete sequences.
    held = press(0x28, 0);
    held.repeat = 2;
    std::string bytes = host::console_key_bytes(held);
    EXPECT_EQ(
        host::decode_terminal_keys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
            .size(),
        2u);
}

} // namespace
