/*
 * Checks the settings confirmation and the title screen on a simulated PC, by standard output and
 * by the screen cells. Both wait for a key, so each test schedules its keys in simulated time
 * before it makes the call. The confirmation stays on the screen and is examined after the return.
 * The title is wiped before the return, so a scheduled callback copies it during the wait and then
 * types the key that ends it. The last test does the same through a complete simulated run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/screens.h"
#include "control/switches.h"
#include "expected_text.h"
#include "fresh_pc.h"
#include "run_checks.h"
#include "sim/sim_run.h"
#include "vpc_driver.h"

namespace {

const uint64_t ms = 1000000;
const uint8_t normal = 0x07;

// The text must fit in the 80 columns: the subtraction is unsigned, so a longer one would wrap to
// a huge count and make the string constructor throw.
std::string padded(const std::string& text) {
    return text + std::string(vpc::Screen::columns - text.size(), ' ');
}

// ---- the settings confirmation

struct ConfirmationCase {
    const char* name;
    std::vector<std::string> switches;
    std::vector<std::string> rows; // screen rows 2 to 7, as printed
};

// /A or /I turns the port to CUSTOM but keeps what it does not override: /C=4 with /I=7 still
// shows COM 4's base 0x2E8. Addresses are padded with spaces to three digits, and FFFE takes a
// fourth.
const ConfirmationCase confirmation_cases[] = {
    {"defaults",
     {},
     {"Current Settings :", "", "  COM Port   : 2", "  IRQ Number : 3", "  Base Addr  : 0x2F8",
      "  Bit Rate   : 57600 bps"}},
    {"custom port after /A",
     {"/A=3E8"},
     {"Current Settings :", "", "  COM Port   : CUSTOM", "  IRQ Number : 3", "  Base Addr  : 0x3E8",
      "  Bit Rate   : 57600 bps"}},
    {"custom port after /I",
     {"/C=4", "/I=7"},
     {"Current Settings :", "", "  COM Port   : CUSTOM", "  IRQ Number : 7", "  Base Addr  : 0x2E8",
      "  Bit Rate   : 57600 bps"}},
    {"115200 bps on COM 1",
     {"/C=1", "/B=115200"},
     {"Current Settings :", "", "  COM Port   : 1", "  IRQ Number : 4", "  Base Addr  : 0x3F8",
      "  Bit Rate   : 115200 bps"}},
    {"9600 bps",
     {"/B=9600"},
     {"Current Settings :", "", "  COM Port   : 2", "  IRQ Number : 3", "  Base Addr  : 0x2F8",
      "  Bit Rate   : 9600 bps"}},
    {"two-digit base address padded",
     {"/A=80"},
     {"Current Settings :", "", "  COM Port   : CUSTOM", "  IRQ Number : 3", "  Base Addr  : 0x 80",
      "  Bit Rate   : 57600 bps"}},
    {"four-digit base address",
     {"/A=fffe"},
     {"Current Settings :", "", "  COM Port   : CUSTOM", "  IRQ Number : 3",
      "  Base Addr  : 0xFFFE", "  Bit Rate   : 57600 bps"}},
};

TEST(ConfirmSettings, ShowsTheSettingsAndTheAnswerOnTheScreen) {
    for (const ConfirmationCase& c : confirmation_cases) {
        SCOPED_TRACE(c.name);
        zep_test::FreshPc pc;
        vpc::Machine& machine = pc.machine;
        for (const std::string& s : c.switches) ASSERT_EQ(parse_switch(s.c_str()), 2) << s;
        // The key has to be queued before the call, which returns only after reading a Y or N.
        type_text(machine, 10 * ms, "y");
        EXPECT_EQ(confirm_settings(), 23);

        // Two line feeds come first, which is why the six rows start at screen row 2, with a blank
        // row at 8 and the prompt at 9.
        std::string printed = "\n\n";
        for (const std::string& row : c.rows) printed += row + "\n";
        // The answer is missing here though the screen shows it after the prompt: the echoed
        // letter does not pass through standard output.
        EXPECT_EQ(machine.dos().stdout_host(), printed + "\n" + expected::prompt + "\n");

        const vpc::Screen& screen = machine.screen();
        EXPECT_EQ(screen.row_text(0), padded(""));
        EXPECT_EQ(screen.row_text(1), padded(""));
        for (size_t i = 0; i < c.rows.size(); i++)
            EXPECT_EQ(screen.row_text(static_cast<int>(i) + 2), padded(c.rows[i]));
        EXPECT_EQ(screen.row_text(8), padded(""));
        EXPECT_EQ(screen.row_text(9), padded(expected::prompt + "Y"));
        EXPECT_EQ(screen.attribute_at(39, 9), normal);
        EXPECT_EQ(screen.cursor_row(), 10);
        EXPECT_EQ(screen.cursor_column(), 0);
    }
}

struct AnswerCase {
    const char* keys;
    StatusCode result;
    char shown;
};

// Each string ends in the one key that is accepted. In the fifth the space also ends the hex
// escape, so the keys are Enter, Esc, space, x, 1 and n.
const AnswerCase answer_cases[] = {
    {"y", 23, 'Y'},
    {"Y", 23, 'Y'},
    {"n", 1, 'N'},
    {"N", 1, 'N'},
    // Enter, Esc, space, other letters and digits are ignored and leave no trace.
    {"\r\x1b x1n", 1, 'N'},
    {"\ba\tzq0y", 23, 'Y'},
};

TEST(ConfirmSettings, TakesOnlyYOrNInEitherCase) {
    for (const AnswerCase& c : answer_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        zep_test::FreshPc pc;
        vpc::Machine& machine = pc.machine;
        type_text(machine, 10 * ms, c.keys);
        EXPECT_EQ(confirm_settings(), c.result);
        EXPECT_EQ(machine.dos().stdout_host(), expected::default_settings + "\n");
        EXPECT_EQ(machine.screen().row_text(9), padded(expected::prompt + c.shown));
        EXPECT_EQ(machine.screen().row_text(10), padded(""));
        EXPECT_EQ(machine.screen().bells(), 0u);
        EXPECT_FALSE(machine.stuck());
    }
}

// An extended key comes as 0 and then its scan code; the scan code is no letter
// even when its value is one: Shift+F6 is 0x59 'Y', Alt+F7 0x6E 'n', Alt+2 0x79 'y'.
TEST(ConfirmSettings, IgnoresExtendedKeysWhoseScanCodeSpellsALetter) {
    zep_test::FreshPc pc;
    vpc::Machine& machine = pc.machine;
    // The BIOS words 0x5900, 0x6E00, 0x7900 and 0x3B00 (F1), then n.
    machine.scan_codes(10 * ms, {0x59, 0xD9, 0x6E, 0xEE, 0x79, 0xF9, 0x3B, 0xBB});
    // Arrives after the scan codes, which start at 10 ms. Had 0x59 been taken for Y, the call
    // would have returned 23 instead of 1.
    type_text(machine, 60 * ms, "n");
    EXPECT_EQ(confirm_settings(), 1);
    EXPECT_EQ(machine.screen().row_text(9), padded(expected::prompt + "N"));
    EXPECT_EQ(machine.keyboard().keys_waiting(), 0);
}

// ---- the title screen

struct TitleRow {
    int row; // from 1
    int column;
    uint8_t attribute;
    std::string text;
};

// The low four bits of an attribute are the text colour and the next three the background: 0x4F is
// bright white on red.
const TitleRow title_rows[] = {
    {1, 20, 0x5B, "Norvane Modem Software Downloader"},
    {2, 33, 0x4F, " Version 1.00 "},
    {4, 8, 0x0F, "Copyright (C) 2026 the ZEP developers. All rights reserved."},
    {7, 8, 0x0E, "ZEP checks, wakes and flashes Norvane modems over one serial line."},
    {9, 8, 0x02, "One core: the DOS program, the Linux program and the simulated PC."},
    {11, 8, 0x0C, "Written and tested by the ZEP engineering team."},
    {25, 2, 0x0F, "Hit any key..."},
};

// The screen as text and attributes: every other cell blank in the cleared attribute.
std::string title_screen_dump(uint8_t cleared) {
    std::vector<std::string> text(vpc::Screen::rows, std::string(vpc::Screen::columns, ' '));
    std::vector<std::vector<uint8_t>> attributes(
        vpc::Screen::rows, std::vector<uint8_t>(vpc::Screen::columns, cleared));
    for (const TitleRow& r : title_rows) {
        for (size_t i = 0; i < r.text.size(); i++) {
            // Table positions count from 1 and the vectors from 0: row 25, column 2 is
            // text[24][1].
            text[r.row - 1][r.column - 1 + i] = r.text[i];
            attributes[r.row - 1][r.column - 1 + i] = r.attribute;
        }
    }
    // The layout has to match that of Screen::dump(), since the two are compared as strings: text
    // rows, an empty line, then two hex digits for each cell's attribute.
    std::string dump;
    for (const std::string& line : text) dump += line + "\n";
    dump += "\n";
    const char* hex = "0123456789ABCDEF";
    for (const auto& line : attributes) {
        for (uint8_t a : line) {
            dump += hex[a >> 4];
            dump += hex[a & 15];
        }
        dump += "\n";
    }
    return dump;
}

// Takes a snapshot of the screen while the title waits for its key, then presses one.
struct TitleSnapshot {
    std::string dump;
    // The callback refers to this object and to the machine, so both must still exist when it
    // fires. It copies the screen before typing, because the key makes the title disappear. If it
    // never fired, dump would stay empty and the comparison would fail.
    void arm(vpc::Machine& machine) {
        machine.schedule(500 * ms, [this, &machine] {
            dump = machine.screen().dump();
            type_text(machine, machine.now_ns(), "x");
        });
    }
};

TEST(TitleScreen, DrawsItsLinesInTheirColoursAndWaitsForAKey) {
    vpc::MachineConfig config;
    config.startup_attribute = 0x9E; // blinking yellow on blue
    zep_test::FreshPc pc(config);
    vpc::Machine& machine = pc.machine;
    TitleSnapshot snapshot;
    snapshot.arm(machine);
    EXPECT_EQ(show_title_screen("nvx"), 3);

    // Black background, the rest of the start-up attribute (blink included) kept.
    EXPECT_EQ(snapshot.dump, title_screen_dump(0x8E));
    EXPECT_GE(machine.now_ns(), 500 * ms) << "did not wait for the key";
    EXPECT_EQ(machine.keyboard().keys_waiting(), 0) << "the key was not read";
    EXPECT_FALSE(machine.stuck());
    // Back in the normal attribute, blinking cleared, on a clear screen.
    EXPECT_EQ(machine.screen().attribute(), 0x1E);
    for (int row = 0; row < vpc::Screen::rows; row++) {
        EXPECT_EQ(machine.screen().row_text(row), padded("")) << "row " << row;
        for (int column = 0; column < vpc::Screen::columns; column++)
            ASSERT_EQ(machine.screen().attribute_at(column, row), 0x1E);
    }
    EXPECT_EQ(machine.screen().cursor_row(), 0);
    EXPECT_EQ(machine.screen().cursor_column(), 0);
    EXPECT_EQ(machine.dos().stdout_host(), "");
}

TEST(TitleScreen, ThenTheRunShowsOkOnAClearScreenAndEndsWithThree) {
    const char* spellings[] = {"/NVX", "/nvxABC"};
    for (const char* argument : spellings) {
        SCOPED_TRACE(argument);
        TitleSnapshot snapshot;
        sim::SimConfig config;
        config.arguments = {argument, "/C=1"};
        config.trace = true;
        // The machine belongs to the run, so the snapshot is armed from this hook, before the
        // program starts and waits for its key.
        config.before_run = [&](vpc::Machine& machine) { snapshot.arm(machine); };
        sim::SimResult result = sim::run_sim(config);
        // result.machine is dereferenced below, so a failed run must end the test here.
        ASSERT_EQ(result.error, "");

        EXPECT_EQ(snapshot.dump, title_screen_dump(normal));
        EXPECT_EQ(result.exit_code, 3);
        EXPECT_EQ(result.output, " OK\n");
        const vpc::Screen& screen = result.machine->screen();
        EXPECT_EQ(screen.row_text(0), padded(" OK"));
        for (int row = 1; row < vpc::Screen::rows; row++)
            EXPECT_EQ(screen.row_text(row), padded("")) << "row " << row;
        EXPECT_EQ(screen.attribute_at(1, 0), normal);
        EXPECT_TRUE(result.clean_up.ok()) << testing::PrintToString(result.clean_up.failures);
        // Counted from the trace switched on above: the run ends before the program touches the
        // hardware itself or sends the modem a byte.
        EXPECT_EQ(program_hardware_accesses(result.machine->trace()), 0u);
        EXPECT_EQ(result.modem.sent.size(), 0u);
    }
}

} // namespace
