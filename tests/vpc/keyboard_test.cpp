// Keyboard controller, BIOS buffer, Ctrl-Break and the DOS ^C rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

// Feeds scan codes and typed text to a virtual PC at virtual times in nanoseconds, then checks
// what a program sees through the DOS calls, the BIOS data area and ports 0x60 and 0x64. The
// fixture binds its machine first, because calls such as dos_read_key and io_read name no machine
// and act on the bound one; a test that builds its own machine binds that instead. Input is only
// scheduled, so time has to pass before it shows, either through run_for or inside a blocking
// read.
const uint64_t ms = 1000000;

class KeyboardTest : public ::testing::Test {
  protected:
    KeyboardTest() {
        machine.bind();
        // The count is static and outlives the fixture object; without this reset an earlier
        // test's calls would be counted here.
        handler_calls = 0;
    }
    std::string read_keys(size_t count) {
        std::string keys;
        for (size_t i = 0; i < count; i++) keys += static_cast<char>(dos_read_key());
        return keys;
    }
    vpc::Machine machine;
    static int handler_calls;
    // As the program's handler: drop what waits, resume.
    static int drop_keys_and_resume() {
        handler_calls++;
        while (dos_key_available()) (void)dos_read_key();
        return 1;
    }
};
int KeyboardTest::handler_calls = 0;

TEST_F(KeyboardTest, TypedTextArrivesWithShiftAndEnter) {
    type_text(machine, 10 * ms, "aZ!1\n");
    // The newline stands for the Enter key, which arrives as a carriage return.
    EXPECT_EQ(read_keys(5), "aZ!1\r");
    EXPECT_FALSE(machine.stuck());
}

TEST_F(KeyboardTest, CtrlLetterAndExtendedKeys) {
    machine.scan_codes(ms, {0x1D, 0x1F, 0x9F, 0x9D, 0x3B, 0xBB}); // Ctrl-S, F1
    // Ctrl keeps the low five bits of the letter: S is 0x53, so 0x13.
    EXPECT_EQ(dos_read_key(), 0x13);
    // F1 has no character, so it takes two reads: a zero, then its scan code.
    EXPECT_EQ(dos_read_key(), 0x00);
    EXPECT_EQ(dos_read_key(), 0x3B);
}

// The BIOS's record of the modifiers held down, in its data area, as a program reads it.
struct HeldCase {
    const char* name;
    std::vector<uint8_t> codes;
    // Expected bytes at those offsets. The first has one bit for either Ctrl and one for either
    // Alt; the second tells the left keys and the third the right ones. With both Ctrls down and
    // the left released, 0x04 therefore stays in the first while the second goes to 0.
    uint8_t flags_17, flags_18, flags_96;
};

TEST_F(KeyboardTest, ModifiersHeldShowInTheBiosDataArea) {
    // A release is the press code plus 0x80, so 0x2A ends with 0xAA. The prefix 0xE0 selects the
    // right Ctrl or Alt, but before 0x2A it marks a fake shift that must not count as Shift.
    const HeldCase cases[] = {
        {"left_shift", {0x2A}, 0x02, 0x00, 0x00},
        {"right_shift", {0x36}, 0x01, 0x00, 0x00},
        {"both_shifts_one_released", {0x2A, 0x36, 0xAA}, 0x01, 0x00, 0x00},
        {"left_ctrl", {0x1D}, 0x04, 0x01, 0x00},
        {"right_ctrl", {0xE0, 0x1D}, 0x04, 0x00, 0x04},
        {"left_alt", {0x38}, 0x08, 0x02, 0x00},
        {"right_alt", {0xE0, 0x38}, 0x08, 0x00, 0x08},
        {"both_ctrls_left_released", {0x1D, 0xE0, 0x1D, 0x9D}, 0x04, 0x00, 0x04},
        {"shift_y_released", {0x2A, 0x15, 0x95, 0xAA}, 0x00, 0x00, 0x00},
        {"cursor_key_fake_shift", {0xE0, 0x2A, 0xE0, 0x48}, 0x00, 0x00, 0x00},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases leave a key held, so each needs a fresh machine.
        vpc::Machine pc;
        pc.bind();
        pc.scan_codes(ms, c.codes, ms);
        vpc::run_for(pc, 50 * ms);
        EXPECT_EQ(bios_data_read(0x17), c.flags_17);
        EXPECT_EQ(bios_data_read(0x18), c.flags_18);
        EXPECT_EQ(bios_data_read(0x96), c.flags_96);
        EXPECT_TRUE(pc.faults().empty());
    }
}

TEST_F(KeyboardTest, TheBiosFollowsWhatAProgramWritesToItsFlags) {
    machine.scan_codes(ms, {0x2A}); // Shift down
    vpc::run_for(machine, 10 * ms);
    EXPECT_TRUE(machine.keyboard().shift());
    bios_data_write(0x17, 0x00); // a program clears it, the key still down
    // No Shift release was sent, yet the letter comes out lower case: the BIOS goes by the byte in
    // its data area, not by a copy of its own.
    vpc::type_text(machine, 20 * ms, "a");
    EXPECT_EQ(read_keys(1), "a");
    // This read yields 0 and records the single fault expected below; the accesses to 0x17 record
    // none.
    EXPECT_EQ(bios_data_read(0x10), 0) << "not modelled";
    EXPECT_EQ(machine.faults().size(), 1u);
}

TEST_F(KeyboardTest, FullBufferDropsLikeABios) {
    type_text(machine, ms, "abcdefghijklmnopqrst", 5 * ms);
    run_for(machine, 200 * ms);
    // The BIOS ring has 16 words and keeps one free to tell full from empty. Of 20 letters the
    // first 15 stay and the newest five are lost.
    EXPECT_EQ(machine.keyboard().keys_waiting(), 15);
    EXPECT_EQ(machine.keyboard().keys_dropped(), 5u);
    EXPECT_EQ(read_keys(15), "abcdefghijklmno");
}

TEST_F(KeyboardTest, ControllerStatusAndDataPorts) {
    vpc::MachineConfig config;
    config.initial_pic_mask = 0xFF; // nobody takes the byte but us
    vpc::Machine quiet(config);
    quiet.bind();
    EXPECT_EQ(io_read(0x64) & 1, 0);
    quiet.scan_codes(ms, {0x1E, 0x9E}, 100000);
    run_for(quiet, 2 * ms);
    EXPECT_EQ(io_read(0x64) & 1, 1);
    EXPECT_EQ(io_read(0x60), 0x1E);
    // Reading the data port clears the status bit; the release code becomes readable only after
    // more time has passed.
    EXPECT_EQ(io_read(0x64) & 1, 0);
    run_for(quiet, ms);
    EXPECT_EQ(io_read(0x60), 0x9E);
    EXPECT_EQ(quiet.keyboard().keys_waiting(), 0);
}

TEST_F(KeyboardTest, CtrlBreakEmptiesBufferAndReachesTheHandlerOnce) {
    dos_install_break_handler(drop_keys_and_resume);
    type_text(machine, ms, "xy");
    machine.press_ctrl_break(100 * ms);
    run_for(machine, 200 * ms);
    EXPECT_TRUE(machine.keyboard().break_flag());
    EXPECT_TRUE(machine.dos().break_pending());
    EXPECT_EQ(machine.keyboard().keys_waiting(), 1); // the 0x0000 word alone

    // This poll notices the break, prints ^C and runs the handler. The handler's own DOS calls do
    // not start it a second time.
    EXPECT_FALSE(dos_key_available());
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(machine.dos().stdout_raw(), "^C\r\n");
    EXPECT_FALSE(machine.dos().break_pending());
    EXPECT_EQ(machine.keyboard().keys_waiting(), 0);
    EXPECT_FALSE(machine.dos().break_terminated());
}

TEST_F(KeyboardTest, CtrlCAtTheHeadIsSeenAtAStdoutWrite) {
    dos_install_break_handler(drop_keys_and_resume);
    press_ctrl_c(machine, ms);
    type_text(machine, 50 * ms, "k");
    run_for(machine, 200 * ms);
    dos_write_stdout("hi", 2);
    EXPECT_EQ(handler_calls, 1);
    // The check comes before the output, and the handler's return of 1 lets the write go on, so hi
    // follows ^C.
    EXPECT_EQ(machine.dos().stdout_raw(), "^C\r\nhi");
    EXPECT_EQ(machine.keyboard().keys_waiting(), 0) << "the handler dropped the k";
}

TEST_F(KeyboardTest, DirectOutputDoesNotCheckForBreak) {
    dos_install_break_handler(drop_keys_and_resume);
    press_ctrl_c(machine, ms);
    run_for(machine, 100 * ms);
    dos_direct_output('#');
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(machine.dos().stdout_raw(), "#");
}

TEST_F(KeyboardTest, BreakWithoutHandlerIsRecordedAsTermination) {
    machine.press_ctrl_break(ms);
    run_for(machine, 100 * ms);
    (void)dos_key_available();
    EXPECT_TRUE(machine.dos().break_terminated());
}

TEST_F(KeyboardTest, ExpectTypesWhenThePromptAppears) {
    expect(machine, "(Y/N) : ", [this] { type_text(machine, machine.now_ns() + ms, "y"); });
    dos_write_stdout("Go? ", 4);
    EXPECT_EQ(machine.keyboard().keys_waiting(), 0);
    // The prompt is split over two writes of four characters, so matching has to carry over from
    // one write to the next.
    dos_write_stdout("(Y/N", 4);
    dos_write_stdout(") : ", 4);
    EXPECT_EQ(dos_read_key(), 'y');
}

TEST_F(KeyboardTest, AReadThatCanNeverBeSatisfiedEndsWithTheStuckKey) {
    // Nothing is scheduled, so a blocking read would hang the test; the machine marks itself stuck
    // and supplies this key instead.
    EXPECT_EQ(dos_read_key(), 'N');
    EXPECT_TRUE(machine.stuck());
    int polls = 0;
    while (!dos_key_available() && polls < 10) polls++, cpu_idle();
    // Once stuck, polling loops must end too, so a key turns up within ten polls.
    EXPECT_LT(polls, 10);
    EXPECT_EQ(dos_read_key(), 'N');
}

} // namespace
