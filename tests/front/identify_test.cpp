// --identify against each identification row of the fault catalogue: the program stops
// after the identification, asks nothing, refuses the modem whatever it says, and the
// modem never erases; the status is the one the download would have ended with, and what
// is printed names the test that fails.
#include <gtest/gtest.h>

#include <string>

#include "front/identify_run.h"
#include "front/run_records.h"
#include "modem/fault_catalogue.h"
#include "parsed_modem_options.h"
#include "sim/sim_run.h"

namespace {

struct IdentifyCase {
    const char* name;
    const char* fault;   // a catalogue entry
    int status;          // the program's
    int exit_code;       // after the identification's end
    bool modem_refused;  // the modem heard the refusal byte
    const char* printed; // in what the run's end prints
};

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, StopsAfterTheIdentificationAndNothingErases) {
    const IdentifyCase& c = GetParam();
    const modem::CatalogueEntry* entry = modem::find_catalogue_entry(c.fault);
    ASSERT_NE(entry, nullptr) << c.fault;
    sim::SimConfig config;
    config.identify_only = true; // no /Q: a confirmation asked would be answered N
    config.modem = parsed_modem_options(entry->options);
    front::RunRecords records;
    records.enable_story();
    config.before_run = [&](vpc::Machine& m) { records.attach(m, config.modem_uart); };
    sim::SimResult result = sim::run_sim(config);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_TRUE(records.finish(result.virtual_ns));

    EXPECT_EQ(result.program_end.status, c.status);
    EXPECT_EQ(result.output.find("Download Aborted"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("  Looking for modem..."), std::string::npos);
    EXPECT_TRUE(result.clean_up.ok()) << result.clean_up.failures[0];
    EXPECT_EQ(front::finish_identification("zep-sim", result, records.story(), result.exit_code),
              c.exit_code);

    const modem::ModemRecord& modem = result.modem;
    EXPECT_TRUE(modem.phase_commands.empty());
    EXPECT_FALSE(modem.reached(modem::Milestone::erase_started, 1));
    EXPECT_TRUE(modem.statuses.empty());
    EXPECT_TRUE(modem.loader.raw.empty());
    EXPECT_EQ(modem.reached(modem::Milestone::refused, 1), c.modem_refused);

    std::string text = front::identification_text(records.story(), result.program_end);
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_EQ(text.find("fits.") != std::string::npos, c.exit_code == 0) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"fits", "clean", 14, 0, true, "  country     4  0x04  accepted"},
        IdentifyCase{"country_e2", "country_e2", 14, 0, true, "country   226  0xE2  accepted"},
        IdentifyCase{"xon_country", "country_17_platform_12", 14, 0, true,
                     "platform   12  0x0C  accepted"},
        IdentifyCase{"wrong_platform", "platform_14", 16, 16, true,
                     "platform 14 is not one ZEP fits (13, 12)"},
        IdentifyCase{"platform_wins", "platform_14_country_5", 16, 16, true, "platform 14"},
        IdentifyCase{"wrong_country", "country_5", 18, 18, true,
                     "country 5 is not one ZEP fits (0xE2, 4, 11, 17)"},
        IdentifyCase{"reserved", "reserved_1", 15, 15, true, "the reserved byte is 1, not 0"},
        IdentifyCase{"short", "short_ident_3", 15, 15, true, "only 3 of the 4"},
        IdentifyCase{"silent", "no_wake_reply", 15, 15, false, "no wake reply"},
        IdentifyCase{"no_probe_answer", "no_probe_answer", 15, 15, false,
                     "the probe was not answered"}),
    [](const ::testing::TestParamInfo<IdentifyCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
