// Every way the modem can go wrong, from the catalogue, with the payload faults
// moved to several points of their phase: the final status, its message, the
// exit code, what the modem took, and the clean-up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "download_run.h"
#include "modem/fault.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "status/run_state.h"
#include "status_text.h"

namespace download {
namespace {

struct FaultRun {
    std::string name;
    std::string options;
    int16_t final_status;
    uint8_t exit_code;
};

bool is_prefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The fault's option text with its "at" argument set to at.
std::string with_point(const modem::Fault& fault, const modem::FaultForm& form, size_t at_index,
                       uint32_t at) {
    std::ostringstream text;
    text << "fault=" << form.name;
    for (int i = 0; i < form.arg_count; i++)
        text << ':' << (static_cast<size_t>(i) == at_index ? at : fault.args[i]);
    return text.str();
}

// Each catalogue entry as it stands, and each payload fault also near the start
// of its phase, on the first byte after a burst and just before the end.
std::vector<FaultRun> fault_runs() {
    std::vector<FaultRun> runs;
    const size_t loader_length = loader_stream().size();
    const size_t code_length = code_stream().size();
    for (size_t e = 0; e < modem::fault_catalogue_size(); e++) {
        const modem::CatalogueEntry& entry = modem::fault_catalogue()[e];
        runs.push_back({entry.name, entry.options, entry.final_status, entry.exit_code});
        modem::ModemOptions options;
        std::string error;
        if (!modem::parse_modem_options(entry.options, options, error)) continue;
        const modem::Fault fault = options.faults.empty() ? modem::Fault{} : options.faults[0];
        const modem::FaultForm* form = modem::find_fault_form(fault.kind);
        if (!form || std::string(entry.options).find(',') != std::string::npos) continue;
        for (int i = 0; i < form->arg_count; i++) {
            if (std::string(form->args[i].name) != "at") continue;
            const bool code_phase = modem::fault_arg(fault, "phase") == 2;
            // Close to the end, but with bursts still to come: an XOFF after the
            // last byte has left would hold the transmitter into the next handshake.
            const uint32_t last =
                static_cast<uint32_t>((code_phase ? code_length : loader_length) - 200);
            for (uint32_t at : {1u, 12u, last})
                runs.push_back({std::string(entry.name) + "_at_" + std::to_string(at),
                                with_point(fault, *form, i, at), entry.final_status,
                                entry.exit_code});
        }
    }
    return runs;
}

class FaultCatalogue : public testing::TestWithParam<FaultRun> {};

TEST_P(FaultCatalogue, EndsWithItsStatus) {
    const FaultRun& f = GetParam();
    sim::SimResult r = sim::run_sim(config_for({"/Q"}, f.options));
    ASSERT_EQ(r.error, "") << f.options;
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, f.exit_code) << r.output;
    // An unexpected byte's message names the byte; which one, the byte table holds.
    EXPECT_TRUE(ends_with(r.output, expected::status_line(f.final_status, modem_status_byte)))
        << r.output;
    EXPECT_EQ(f.exit_code, f.final_status == 20 ? 0 : f.final_status);

    // The modem took a prefix of each stream, the whole of it when it judged it.
    // (A garbled or lost character is the line's doing, not the program's.)
    if (f.options.find("garble") == std::string::npos &&
        f.options.find("drop") == std::string::npos) {
        EXPECT_TRUE(is_prefix(r.modem.loader.raw, loader_stream()));
        EXPECT_TRUE(is_prefix(r.modem.code.raw, code_stream()));
        if (r.modem.loader.verdict >= 0) {
            EXPECT_EQ(r.modem.loader.raw, loader_stream());
        }
        if (r.modem.code.verdict >= 0) {
            EXPECT_EQ(r.modem.code.raw, code_stream());
        }
    }
    if (f.final_status == 20) {
        EXPECT_EQ(r.modem.code.verdict, 20);
        EXPECT_EQ(honour_xon_xoff, 1);
    }
    // After a status, at most the bytes already queued follow it: 11 ahead of
    // the line, one in the holding register, one being shifted out, and one that
    // began while the status itself was still on its way to the PC.
    for (const modem::PayloadRecord* p : {&r.modem.loader, &r.modem.code})
        if (p->error_status >= 0) {
            EXPECT_LE(p->chars_after_end, 14u) << f.options;
        }
    // A run that never got past the loader leaves flow control off.
    if (r.output.find("  Waiting for modem to reset...") == std::string::npos) {
        EXPECT_EQ(honour_xon_xoff, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, FaultCatalogue, testing::ValuesIn(fault_runs()),
                         [](const testing::TestParamInfo<FaultRun>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace download
