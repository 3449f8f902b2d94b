// The program on PCs from the fastest to a 386SX-16: the same download, no overrun at
// 115,200 bit/s, the machine left as it was found.
#include <gtest/gtest.h>

#include "download_run.h"
#include "host/exit_codes.h"
#include "serial/port_settings.h"
#include "sim/sim_options.h"
#include "vpc/pc_profile.h"

namespace download {
namespace {

TEST(PcProfiles, EveryProfileDownloadsAt115200WithoutAnOverrun) {
    for (size_t i = 0; i < vpc::pc_profile_count(); i++) {
        const vpc::PcProfile& pc = vpc::pc_profiles()[i];
        SCOPED_TRACE(pc.name);
        sim::SimConfig config = config_for({"/B=115200", "/Q"});
        config.pc = pc;
        config.files["nvx.cfg"] = "ATZ\r\nAT&F\r\nATS0=1\r\nAT&W\r\n";
        sim::SimResult r = sim::run_sim(config);
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.machine->uart(modem_port)->overruns(), 0u);
        EXPECT_EQ(r.modem.config_lines.size(), 4u);
    }
}

TEST(PcProfiles, TheNameIsReadWithTheCommandLine) {
    sim::SimOptions known;
    const char* slow[] = {"zep-sim", "--pc=386sx-16", "/Q"};
    ASSERT_EQ(sim::parse_sim_command_line(3, slow, known), -1);
    EXPECT_STREQ(known.config.pc.name, "386sx-16");
    EXPECT_EQ(known.config.pc.io_cost_ns, vpc::find_pc_profile("386sx-16")->io_cost_ns);

    sim::SimOptions unknown;
    const char* no_such[] = {"zep-sim", "--pc=8088", "/Q"};
    EXPECT_EQ(sim::parse_sim_command_line(3, no_such, unknown), host::exit_usage);
}

} // namespace
} // namespace download

namespace download {
namespace {

// A BIOS that ends the tick's interrupt and enables interrupts before it calls the tick hook:
// the UART's interrupt comes in while the hook serves the UART too, and the service holds
// interrupts off meanwhile, so no byte is taken twice or lost.
TEST(PcProfiles, ABiosThatLetsInterruptsInBeforeTheTickHookKeepsTheDownloadExact) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        sim::SimConfig config = config_for({"/B=115200", "/Q"});
        config.pc = *vpc::find_pc_profile("early-eoi-bios");
        config.seed = seed;
        sim::SimResult r = sim::run_sim(config);
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.modem.loader.raw, loader_stream());
        EXPECT_EQ(r.modem.code.raw, code_stream());
        EXPECT_GE(r.machine->cpu().deepest_interrupt(), 2u)
            << "an interrupt came inside the tick's";
    }
}

} // namespace
} // namespace download
