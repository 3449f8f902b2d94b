// A whole download on a PC whose 8259 acknowledges late, with noise on the port's IRQ
// line: short pulses that the CPU takes but that are gone by the acknowledge, so the 8259
// gives spurious IRQ 7s (on IRQ 7 the program's own routine gets them); long pulses hide
// the UART's own rising edges, which the tick then serves.
#include <gtest/gtest.h>

#include <functional>

#include "download_run.h"
#include "sim/sim_run.h"

namespace {

struct NoiseCase {
    const char* name;
    const char* irq_switch; // nullptr: the port's own IRQ
    uint8_t bus_line;       // where the card's jumper puts the UART
    uint64_t width_ns;      // of each pulse: a long one also hides the UART's own edges
    uint32_t min_spurious;  // a pulse that outlasts the acknowledge is taken, not spurious
};

class NoisyIrqLine : public ::testing::TestWithParam<NoiseCase> {};

// A pulse every 1.3 ms, from the start to the end of the run.
void pulse_on(vpc::Machine& machine, uint8_t line, uint64_t width_ns, uint64_t at_ns) {
    machine.clock().schedule_watch(at_ns, [&machine, line, width_ns] {
        machine.board().pulse_bus_irq(line, machine.now_ns(), width_ns);
        pulse_on(machine, line, width_ns, machine.now_ns() + 1300000);
    });
}

TEST_P(NoisyIrqLine, DownloadsWholeAndNoSpuriousOneIsServedOrEnded) {
    const NoiseCase& c = GetParam();
    sim::SimConfig config;
    config.arguments = {"/Q"};
    if (c.irq_switch) config.arguments.push_back(c.irq_switch);
    config.configure_machine = [&c](vpc::MachineConfig& machine) {
        machine.inta_delay_ns = 2000;
        for (vpc::UartSpec& uart : machine.uarts)
            if (uart.base == download::modem_port) uart.irq = c.bus_line;
    };
    config.before_run = [&c](vpc::Machine& machine) {
        pulse_on(machine, c.bus_line, c.width_ns, 1000000);
    };
    sim::SimResult result = sim::run_sim(config);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(result.clean_up.ok()) << ::testing::PrintToString(result.clean_up.failures);
    EXPECT_EQ(result.modem.loader.raw, download::loader_stream());
    EXPECT_EQ(result.modem.code.raw, download::code_stream());
    vpc::Machine& machine = *result.machine;
    EXPECT_GE(machine.cpu().spurious_interrupts(), c.min_spurious);
    EXPECT_EQ(machine.cpu().spurious_eois(), 0u);
    EXPECT_EQ(machine.cpu().spurious_device_accesses(), 0u) << "a routine served a spurious IRQ 7";
    if (c.width_ns < 1000) {
        EXPECT_EQ(machine.uart(download::modem_port)->overruns(), 0u);
    }
    EXPECT_EQ(machine.cpu().deepest_interrupt(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lines, NoisyIrqLine,
                         ::testing::Values(NoiseCase{"irq3", nullptr, 3, 500, 1000},
                                           NoiseCase{"irq7", "/I=7", 7, 500, 1000},
                                           NoiseCase{"irq2_at_the_slave", "/I=2", 2, 500, 1000},
                                           NoiseCase{"irq3_long_pulses", nullptr, 3, 8000, 0}),
                         [](const ::testing::TestParamInfo<NoiseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
