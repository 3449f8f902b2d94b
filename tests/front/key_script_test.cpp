// --keys from script to what the program reads: every notation an operator
// can use becomes the keys a PC's BIOS would hand DOS, in order and on time;
// everything else is refused with one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/key_script.h"
#include "platform/dos.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

// What DOS's key reads give for a script: ASCII bytes, 0 and the scan code for
// an extended key; each key as two hex digits.
std::string keys_read(const std::string& script, uint64_t* last_key_ns = nullptr) {
    std::vector<front::KeyStroke> strokes;
    std::string error = front::parse_key_script(script, strokes);
    if (!error.empty()) return "error: " + error;
    vpc::Machine machine;
    machine.bind();
    front::type_key_script(machine, strokes);
    std::string read;
    run_until(
        machine, [] { return false; }, 4'000'000'000'000ull);
    while (dos_key_available()) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", dos_read_key());
        read += hex;
    }
    if (last_key_ns) *last_key_ns = machine.now_ns();
    return read.empty() ? read : read.substr(0, read.size() - 1);
}

struct Case {
    const char* script;
    const char* read;
};

const Case accepted[] = {
    {"y", "79"},
    {"yN!", "79 4E 21"},
    {"y,n", "79 6E"},
    {"Enter", "0D"},
    {"enter,ESC,Tab,space,Backspace", "0D 1B 09 20 08"},
    {"Comma", "2C"},
    {"^C", ""}, // a break for DOS: taken by its Ctrl-C check, not read as a key
    {"Ctrl-S", "13"},
    {"^a,^Z", "01 1A"},
    {"F1", "00 3B"},
    {"F10", "00 44"},
    {"Shift-F1", "00 54"},
    {"Ctrl-F2", "00 5F"},
    {"Alt-F3", "00 6A"},
    {"alt-f10,shift-f10,ctrl-f10", "00 71 00 5D 00 67"},
    {"F1,y", "00 3B 79"},
    {"@1s,y", "79"},
    {"y,@500ms", "79"},
};

TEST(KeyScript, EachNotationTypesWhatThePcsKeyboardWould) {
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(keys_read(c.script), c.read);
    }
}

TEST(KeyScript, CtrlCAndCtrlBreakReachDosAsABreak) {
    for (const char* script : {"^C", "Ctrl-Break", "^break"}) {
        SCOPED_TRACE(script);
        std::vector<front::KeyStroke> strokes;
        ASSERT_EQ(front::parse_key_script(script, strokes), "");
        vpc::Machine machine;
        machine.bind();
        static int breaks;
        breaks = 0;
        dos_install_break_handler([] {
            breaks++;
            return 1;
        });
        front::type_key_script(machine, strokes);
        run_for(machine, 1'000'000'000);
        (void)dos_key_available();
        EXPECT_EQ(breaks, 1);
    }
}

TEST(KeyScript, APauseDelaysTheKeysAfterIt) {
    std::vector<front::KeyStroke> strokes;
    ASSERT_EQ(front::parse_key_script("y,@30s,^C,@250ms,n", strokes), "");
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0].pause_ns, 0u);
    EXPECT_EQ(strokes[1].pause_ns, 30'000'000'000ull);
    EXPECT_EQ(strokes[2].pause_ns, 250'000'000ull);
    vpc::Machine machine;
    machine.bind();
    front::type_key_script(machine, strokes);
    run_for(machine, 29'000'000'000ull);
    EXPECT_EQ(machine.keyboard().keys_waiting(), 1); // y
    run_for(machine, 1'100'000'000ull);              // 30.1 s
    EXPECT_EQ(machine.keyboard().keys_waiting(), 2); // and Ctrl-C, 30 s after the gap
    run_for(machine, 100'000'000ull);
    EXPECT_EQ(machine.keyboard().keys_waiting(), 2);
    run_for(machine, 200'000'000ull);
    EXPECT_EQ(machine.keyboard().keys_waiting(), 3); // and n, a quarter of a second after that
}

const Case refused[] = {
    {"", "an empty key between commas (a comma itself is Comma)"},
    {"y,,n", "an empty key between commas (a comma itself is Comma)"},
    {"y,", "an empty key between commas (a comma itself is Comma)"},
    {"\xC3\xA9", "'\xC3\xA9' is not ASCII: no key of the PC's keyboard types it"},
    {"@30", "'@30' is not a pause: @ with seconds or milliseconds, at most an hour (@30s, @500ms)"},
    {"@", "'@' is not a pause: @ with seconds or milliseconds, at most an hour (@30s, @500ms)"},
    {"@3601s", "'@3601s' is not a pause: @ with seconds or milliseconds, at most an hour (@30s, "
               "@500ms)"},
    {"@-1s", "'@-1s' is not a pause: @ with seconds or milliseconds, at most an hour (@30s, "
             "@500ms)"},
};

TEST(KeyScript, WhatNoKeyTypesIsRefusedWithOneLine) {
    for (const Case& c : refused) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(keys_read(c.script), std::string("error: ") + c.read);
    }
    for (const char* script :
         {"F11", "F0", "Shift-F11", "Alt-y", "^1", "Ctrl-", "^F", "y\x01", "@-@3\x0c^"}) {
        SCOPED_TRACE(script);
        std::string got = keys_read(script);
        if (std::string(script) == "^F") {
            EXPECT_EQ(got, "06"); // Ctrl-F, not a function key
            continue;
        }
        EXPECT_EQ(got.compare(0, 7, "error: "), 0) << got;
        EXPECT_EQ(got.find('\n'), std::string::npos);
        for (char c : got) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << got;
    }
}

} // namespace
