// The PC as the run found it: the port's IRQ masked or not, DOS's BREAK on or off, and a
// device that shares the IRQ still served afterwards.
#include <gtest/gtest.h>

#include "download_run.h"
#include "expected_text.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "vpc_driver.h"

namespace download {
namespace {

const uint8_t irq3_bit = 0x08;

struct FoundCase {
    const char* name;
    uint8_t pic_mask; // as the BIOS (or a driver) left it
    bool break_on;    // BREAK ON before the run
};

class LeftAsFound : public ::testing::TestWithParam<FoundCase> {};

TEST_P(LeftAsFound, TheMaskBitAndTheBreakSettingComeBackAsFound) {
    const FoundCase& c = GetParam();
    for (const char* switches : {"/Q", "/X"}) { // a download, and a run stopped at its switches
        SCOPED_TRACE(switches);
        sim::SimConfig config = config_for({switches});
        config.break_checking_before = c.break_on;
        config.configure_machine = [&c](vpc::MachineConfig& machine) {
            machine.initial_pic_mask = c.pic_mask;
        };
        sim::SimResult r = sim::run_sim(config);
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(r.exit_code, switches[1] == 'Q' ? 0 : 4) << r.output;
        EXPECT_EQ(r.machine->pic().mask(), c.pic_mask);
        EXPECT_EQ(r.machine->dos().break_checking(), c.break_on);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pcs, LeftAsFound,
    ::testing::Values(FoundCase{"irq3_masked_break_off", 0xB8, false},
                      FoundCase{"irq3_masked_break_on", 0xB8, true},
                      FoundCase{"irq3_unmasked_break_off", 0xB8 & ~irq3_bit, false},
                      FoundCase{"irq3_unmasked_break_on", 0xB8 & ~irq3_bit, true}),
    [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// The operator answers with Shift+Y: the Y lets the download start and the lock takes the
// keyboard, so the Shift's release never reaches the BIOS. The BIOS must not go on holding it.
TEST(KeyboardAsLeft, ShiftYAtThePromptLeavesNoModifierHeld) {
    for (const char* answer : {"Y", "y"}) {
        SCOPED_TRACE(answer);
        sim::SimConfig config = config_for({});
        bool shift_held_at_go_ahead = false;
        config.before_run = [&](vpc::Machine& machine) {
            vpc::expect(machine, expected::prompt, [&machine, answer] {
                vpc::type_text(machine, machine.now_ns() + 50 * 1000000ull, answer);
            });
            vpc::expect(machine, "Looking for modem", [&machine, &shift_held_at_go_ahead] {
                shift_held_at_go_ahead = machine.keyboard().shift();
            });
        };
        sim::SimResult r = sim::run_sim(config);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(shift_held_at_go_ahead, answer[0] == 'Y') << "the lock took the release";
        vpc::Machine& machine = *r.machine;
        EXPECT_FALSE(machine.keyboard().shift());
        machine.bind();
        EXPECT_EQ(bios_data_read(0x17) & 0x0F, 0);
        vpc::type_text(machine, machine.now_ns() + 1000000, "n");
        EXPECT_EQ(dos_read_key(), 'n') << "a plain key after the run is a plain key";
    }
}

// A serial mouse's driver on COM 1, IRQ 4: its routine takes each byte and ends the interrupt.
uint32_t mouse_bytes = 0;
void mouse_isr() {
    (void)io_read(0x3F8);
    mouse_bytes++;
    io_write(0x20, 0x20);
}

TEST(SharedIrq, AMouseOnCom1GoesOnWorkingAfterAFlashOnCom3) {
    sim::SimConfig config = config_for({"/Q", "/C=3"});
    config.modem_uart = 0x3E8;
    // The mouse driver left its UART interrupting on received data, and IRQ 4 open.
    config.uart_start = vpc::UartStart{0x03, 0x01, 0x0B, 96};
    config.configure_machine = [](vpc::MachineConfig& machine) { machine.initial_pic_mask = 0xA8; };
    config.before_run = [](vpc::Machine& machine) { machine.cpu().vector_set(0x0C, mouse_isr); };
    sim::SimResult r = sim::run_sim(config);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_CLEAN_UP(r);
    vpc::Machine& machine = *r.machine;
    EXPECT_EQ(machine.vector(0x0C), mouse_isr);

    machine.bind();
    mouse_bytes = 0;
    for (uint8_t b : {0x40, 0x00, 0x00}) machine.peer_send(0x3F8, b, 1200);
    vpc::run_for(machine, 100 * 1000000ull);
    EXPECT_EQ(mouse_bytes, 3u) << "the mouse's packet reached its driver";
}

} // namespace
} // namespace download
