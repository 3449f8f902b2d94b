// zep-sim's closing lines: the summary keeps to 80 columns even at its longest, and the
// UART's overruns, when there were any, get a line of their own.
#include <gtest/gtest.h>

#include "serial/port_settings.h"
#include "sim/run_summary.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace {

TEST(RunSummary, OverrunsGetALineOfTheirOwnAndEveryLineFitsEightyColumns) {
    sim::SimResult result;
    result.exit_code = 227;
    result.modem.loader.verdict = 227;
    result.modem.code.verdict = 227;
    result.virtual_ns = 999'999'000'000ULL;
    result.wall_seconds = 999.999;
    result.machine = std::make_unique<vpc::Machine>();
    EXPECT_EQ(sim::overrun_line(result), "") << "no overrun, no line";

    // Three characters back to back that nobody reads: the second and third overrun.
    const uint16_t base = PortSettings.base_address;
    for (uint8_t byte : {0x41, 0x42, 0x43}) result.machine->peer_send(base, byte, 9600);
    run_for(*result.machine, 10'000'000);
    ASSERT_EQ(result.machine->uart(base)->overruns(), 2u);

    std::string summary = sim::summary_line(result, 227);
    std::string overruns = sim::overrun_line(result);
    EXPECT_NE(overruns.find("2 characters overran"), std::string::npos) << overruns;
    EXPECT_LE(summary.size(), 80u) << summary;
    EXPECT_LE(overruns.size(), 80u) << overruns;
    EXPECT_EQ(summary.find('\n'), std::string::npos);
}

} // namespace
