// /A= naming an address where no UART answers, or another device does (a printer port, the
// VGA): the run ends like one with no modem, status 15 when the handshake's wait runs out.
#include <gtest/gtest.h>

#include "download_run.h"
#include "status_lines.h"

namespace download {
namespace {

TEST(WrongAddress, EndsWithTheHandshakeFailureInTheHandshakesTime) {
    const double handshake_ticks = 12 + 180; // the settle pause, then the wait for a reply
    for (const char* address : {"/A=378", "/A=3C0", "/A=2A0"}) {
        SCOPED_TRACE(address);
        sim::SimResult r = sim::run_sim(config_for({"/Q", address}));
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(r.exit_code, 15);
        EXPECT_EQ(r.output, "  Looking for modem...\n" + expected::status_line(15));
        EXPECT_LT(r.virtual_ns, (handshake_ticks + 4) * tick_ns);
        EXPECT_TRUE(r.modem.sent.empty()) << "the modem on COM 2 heard nothing to answer";
        EXPECT_TRUE(r.machine->faults().empty());
    }
}

} // namespace
} // namespace download
