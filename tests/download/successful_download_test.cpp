// A clean download, verbose and quiet: the whole output, the exit code, and
// what the modem took, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "download_run.h"
#include "status_text.h"

namespace download {
namespace {

// Both tests feed this script to a simulated run as nvx.cfg, then check three things against each
// other: the exact screen output, the exit code and the modem's own record of what it received.
// The echo part of the expected screen text is built from that record, so the program must show
// what the modem really sent.
const char* const script = "ATZ\nAT&F\n";

// What the modem sent once it ran the modem code, flow control left out:
// the echo the program owes the operator.
std::string modem_replies(const modem::ModemRecord& record) {
    // Stays at the maximum if config_mode is never reached, so earlier status bytes are not
    // mistaken for replies and the result is empty.
    uint64_t since = UINT64_MAX;
    // If the milestone were recorded more than once, the last one would count.
    for (const auto& m : record.milestones)
        if (m.milestone == modem::Milestone::config_mode) since = m.time_ns;
    std::string replies;
    // XON (0x11) and XOFF (0x13) are dropped because they steer the transmitter and are not text
    // for the screen.
    for (const auto& s : record.sent)
        if (s.start_ns >= since && s.byte != 0x11 && s.byte != 0x13)
            replies += static_cast<char>(s.byte);
    return replies;
}

void expect_modem_took_everything(const sim::SimResult& r) {
    EXPECT_EQ(r.modem.loader.raw, loader_stream());
    EXPECT_EQ(r.modem.code.raw, code_stream());
    EXPECT_EQ(r.modem.loader.verdict, 20);
    EXPECT_EQ(r.modem.code.verdict, 20);
    EXPECT_EQ(r.modem.loader.chars_after_end, 0u);
    EXPECT_EQ(r.modem.code.chars_after_end, 0u);
    // The two script lines arrive as separate commands, in order and without their line ends.
    EXPECT_EQ(r.modem.config_lines, (std::vector<std::string>{"ATZ", "AT&F"}));
}

TEST(SuccessfulDownload, VerboseOutputIsExact) {
    sim::SimConfig config = config_for({"/P"});
    config.files["nvx.cfg"] = script;
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    expect_modem_took_everything(r);

    const std::string title = dos_text("\nNorvane Modem Software Downloader\n");
    // An assertion, because the offset below is measured from the end of the title.
    ASSERT_EQ(r.output_raw.compare(0, title.size(), title), 0) << r.output_raw;
    // The search starts past the title's own line end, so it skips exactly one further line, whose
    // text is not compared.
    size_t after_rights = r.output_raw.find("\r\n", title.size()) + 2;
    const std::string replies = modem_replies(r.modem);
    // The modem echoes each command and answers it.
    EXPECT_EQ(replies, "ATZ\r\r\nOK\r\nAT&F\r\r\nOK\r\n");
    const std::string expected = dos_text("\nValidation sequence started...\n"
                                          "Validation sequence passed!\n" +
                                          expected_output::verbose_download_phases() +
                                          "\nWAITING FOR MODEM TO RESET...\n"
                                          "Now running configuration file...\n\n" +
                                          replies + expected::status_line(20));
    EXPECT_EQ(r.output_raw.substr(after_rights), expected);
}

TEST(SuccessfulDownload, QuietOutputIsExact) {
    sim::SimConfig config = config_for({"/Q"});
    config.files["nvx.cfg"] = script;
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    expect_modem_took_everything(r);
    EXPECT_EQ(r.output_raw, dos_text("  Looking for modem...\n"
                                     "  Waiting for modem to reset...\n"
                                     "  Looking for modem...\n"
                                     "\nWAITING FOR MODEM TO RESET...\n"
                                     "Now running configuration file...\n\n" +
                                     modem_replies(r.modem) + expected::status_line(20)));
    EXPECT_TRUE(r.machine->screen().cursor_visible());
}

} // namespace
} // namespace download
