/*
 * Checks the table of modem faults, first as data and then in use. Two tests walk the table
 * through the option parser, for sound entries and for faults left without one. CatalogueRun then
 * makes each entry a test of its own, which runs the modelled program against a modem with that
 * entry's options.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hex_stream.h"
#include "modem/expected_images.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

TEST(FaultCatalogue, EveryEntryParsesWithAUniqueNameAndItsExitCode) {
    std::set<std::string> names;
    for (size_t i = 0; i < modem::fault_catalogue_size(); ++i) {
        const modem::CatalogueEntry& e = modem::fault_catalogue()[i];
        modem::ModemOptions o;
        std::string error;
        EXPECT_TRUE(modem::parse_modem_options(e.options, o, error)) << e.name << ": " << error;
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;
        // Status 20 is the one that exits with 0; any other status is its own exit code, so a
        // final status of 5 needs exit code 5.
        EXPECT_EQ(e.exit_code, e.final_status == 20 ? 0 : e.final_status) << e.name;
        EXPECT_NE(std::string(e.description), "");
    }
}

TEST(FaultCatalogue, CoversEveryFault) {
    std::set<modem::FaultKind> used;
    for (size_t i = 0; i < modem::fault_catalogue_size(); ++i) {
        modem::ModemOptions o;
        std::string error;
        modem::parse_modem_options(modem::fault_catalogue()[i].options, o, error);
        for (const modem::Fault& f : o.faults) used.insert(f.kind);
    }
    // A fault form added without a catalogue entry that uses its kind fails here, under the form's
    // name.
    for (int i = 0; i < modem::fault_form_count(); ++i)
        EXPECT_TRUE(used.count(modem::fault_forms()[i].kind)) << modem::fault_forms()[i].name;
}

// Each entry against a PC that behaves on the line as the program does: the final status
// must be the one catalogued.
class CatalogueRun : public ::testing::TestWithParam<size_t> {};

TEST_P(CatalogueRun, EndsWithTheCataloguedStatus) {
    // Static, so the images are made once and shared by all the entries run in this process.
    static const std::vector<uint8_t> loader = modem::expected_image(1);
    static const std::vector<uint8_t> code = modem::expected_image(2);
    const modem::CatalogueEntry& e = modem::fault_catalogue()[GetParam()];
    modem::ModemOptions o;
    std::string error;
    ASSERT_TRUE(modem::parse_modem_options(e.options, o, error)) << error;
    Harness h(o);
    ProgramModel program;
    const int status = program.run(h, loader, code, {"ATZ", "AT&F", "ATS0=1"});
    EXPECT_EQ(status, e.final_status) << e.name << " (" << e.options << ")";
    EXPECT_EQ(h.record().chars_garbled, 0u) << "the model keeps to the modem's rates";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueRun,
                         ::testing::Range<size_t>(0, modem::fault_catalogue_size()),
                         [](const auto& info) {
                             // The entry's name becomes part of the test's name, so it must be
                             // unique and hold only characters googletest accepts there.
                             return std::string(modem::fault_catalogue()[info.param].name);
                         });

} // namespace
} // namespace modem_test
