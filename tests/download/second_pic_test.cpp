// IRQ 2 on an AT, where the bus's IRQ 2 line is IRQ 9 at the second 8259 and
// the master's IRQ 2 is the cascade that carries IRQ 8 to 15; and on an XT,
// where IRQ 2 is the master's own line.
#include <gtest/gtest.h>

#include "download_run.h"
#include "sim/sim_run.h"
#include "vpc_driver.h"

namespace {

struct CascadeCase {
    const char* name;
    bool at;
    uint8_t master_mask; // as the BIOS left it
    uint8_t master_mask_after;
    bool disk_gets_through; // after the run, the hard disk's IRQ 14 is served
};

const uint8_t irq9 = 0x02;

class SecondPic : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(SecondPic, DownloadOnIrq2LeavesTheCascadeAsFound) {
    const CascadeCase& c = GetParam();
    sim::SimConfig config;
    config.arguments = {"/Q", "/I=2"};
    config.configure_machine = [&c](vpc::MachineConfig& machine) {
        machine.second_pic = c.at;
        machine.initial_pic_mask = c.master_mask;
        for (vpc::UartSpec& uart : machine.uarts)
            if (uart.base == download::modem_port) uart.irq = 2; // the card's jumper on IRQ 2
    };
    sim::SimResult result = sim::run_sim(config);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(result.clean_up.ok()) << ::testing::PrintToString(result.clean_up.failures);
    vpc::Machine& machine = *result.machine;
    EXPECT_EQ(machine.pic().mask(), c.master_mask_after);
    if (c.at) {
        EXPECT_TRUE(machine.slave_pic().mask() & irq9) << "IRQ 9 masked again, as found";
        EXPECT_EQ(machine.slave_pic().mask(), machine.config().initial_slave_mask);
    }

    if (!c.at) return;
    machine.bind();
    uint32_t served = machine.bios().disk_interrupts();
    machine.board().raise_disk_interrupt();
    run_for(machine, 1000000);
    EXPECT_EQ(machine.bios().disk_interrupts() - served, c.disk_gets_through ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SecondPic,
    ::testing::Values(
        // The cascade found open stays open: the disk's interrupts still come.
        CascadeCase{"at", true, 0xB8, 0xB8, true},
        // Found closed, it is opened for the run (or IRQ 9 could not come) and closed again.
        CascadeCase{"at_cascade_masked", true, 0xBC, 0xBC, false},
        // An XT has no cascade: IRQ 2 is the port's own line, left as found.
        CascadeCase{"xt", false, 0xB8, 0xB8, false},
        CascadeCase{"xt_found_masked", false, 0xBC, 0xBC, false}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

} // namespace
