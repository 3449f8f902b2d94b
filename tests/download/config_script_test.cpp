// nvx.cfg after a successful download: what reaches the modem, what is echoed,
// and that the run still ends as a successful download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_run.h"
#include "status_text.h"

namespace download {
namespace {

const std::string opening =
    "\nWAITING FOR MODEM TO RESET...\nNow running configuration file...\n\n";
const std::string x40(40, 'X'), x79(79, 'Y'), x100 = std::string(79, 'A') + std::string(21, 'B');

struct ScriptCase {
    const char* name;
    bool present;
    std::string content;
    std::string modem_options;
    std::vector<std::string> lines; // as the modem received them
    int replies_echoed;             // "OK" replies in the output, or -1 to skip
};

std::vector<ScriptCase> script_cases() {
    return {
        {"missing", false, "", "", {}, 0},
        {"empty", true, "", "", {}, 0},
        {"atz_lf", true, "ATZ\n", "", {"ATZ"}, 1},
        {"atz_crlf", true, "ATZ\r\n", "", {"ATZ"}, 1},
        {"no_final_lf", true, "ATZ\nATH", "", {"ATZ", "ATH"}, 2},
        {"empty_line", true, "\n", "", {""}, 0},
        {"forty", true, x40 + "\n", "", {x40}, 0},
        {"seventy_nine", true, x79 + "\n", "", {x79, ""}, 0},
        {"hundred", true, x100 + "\n", "", {x100.substr(0, 79), x100.substr(79)}, 0},
        {"ctrl_z",
         true,
         "ATZ\n\x1A"
         "ATH\n",
         "",
         {"ATZ"},
         1},
        // Each reply begins after the echo of its command is over: it is taken
        // with the next command's echo, and the last one is never shown.
        {"late_700", true, "ATZ\nATH\n", "echo=0,fault=config_late:700", {"ATZ", "ATH"}, 2},
        {"late_1500", true, "ATZ\nATH\n", "echo=0,fault=config_late:1500", {"ATZ", "ATH"}, 0},
        {"endless", true, "ATZ\nATH\n", "fault=config_endless:15000", {"ATZ", "ATH"}, 2},
        // The modem stops the line at the first character and never lets go (the
        // UART still sends what it holds): the long line waits for its time to
        // run out and the rest is dropped.
        {"xoff_held", true, "ATZ\n" + x40 + "\nATH\n", "fault=config_xoff", {"ATZ"}, -1},
    };
}

class ConfigScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(ConfigScript, SendsTheLinesAndKeepsTheOutcome) {
    const ScriptCase& c = GetParam();
    sim::SimConfig config = config_for({"/Q"}, c.modem_options);
    if (c.present) config.files["nvx.cfg"] = c.content;
    OutputLog log;
    sim::SimResult r = run_logged(config, log);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(ends_with(r.output, expected::status_line(20))) << r.output;
    EXPECT_EQ(r.modem.config_lines, c.lines);
    EXPECT_EQ(r.output.find(opening) != std::string::npos, c.present) << r.output;
    if (c.replies_echoed >= 0) {
        EXPECT_EQ(count_of(r.output_raw, "OK\r\r\n"), size_t(c.replies_echoed)) << r.output;
    }
    if (!c.present) return;
    const OutputEvent* waiting = log.find("WAITING FOR MODEM TO RESET...");
    const OutputEvent* running = log.find("Now running configuration file...");
    ASSERT_TRUE(waiting && running);
    const double pause = (running->time_ns - waiting->time_ns) / tick_ns;
    EXPECT_GT(pause, 71.0);
    EXPECT_LE(pause, 72.01);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigScript, testing::ValuesIn(script_cases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             return info.param.name;
                         });

// The script belongs to a modem that took its new code: after any other end it stays unsent.
TEST(ConfigScriptAfterAFailure, IsNeitherSentNorAnnounced) {
    for (const char* options : {"fault=no_wake_reply", "fault=verdict:25", "fault=verdict:25:2",
                                "fault=payload_status:27:100000:2"}) {
        SCOPED_TRACE(options);
        sim::SimConfig config = config_for({"/Q"}, options);
        config.files["nvx.cfg"] = "ATZ\nAT&W\n";
        sim::SimResult r = sim::run_sim(config);
        EXPECT_CLEAN_UP(r);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(r.modem.config_lines.empty());
        EXPECT_EQ(r.output.find("WAITING FOR MODEM TO RESET"), std::string::npos) << r.output;
    }
}

TEST(ConfigScriptEcho, KeepsComingUntilEighteenQuietTicks) {
    sim::SimConfig config = config_for({"/Q"}, "fault=config_endless:15000");
    config.files["nvx.cfg"] = "ATZ\n";
    OutputLog log;
    sim::SimResult r = run_logged(config, log);
    EXPECT_EQ(r.exit_code, 0);
    // A character every 100 ms for 15 s, every one of them shown.
    EXPECT_GE(count_of(r.output_raw, "\r\r\nRING"), 24u);
    const OutputEvent* last_ring =
        log.find("RING", static_cast<int>(count_of(r.output_raw, "RING")) - 1);
    const OutputEvent* end = log.find("  Modem reports");
    ASSERT_TRUE(last_ring && end);
    const double quiet = (end->time_ns - last_ring->time_ns) / tick_ns;
    EXPECT_GT(quiet, 17.0);
    EXPECT_LE(quiet, 18.05);
}

TEST(ConfigScriptEcho, RepliesAreWrittenInTextModeWithoutFlowControl) {
    sim::SimConfig config = config_for({"/Q"});
    config.files["nvx.cfg"] = "ATZ\n";
    OutputLog log;
    log.when("Now running configuration file...", [](vpc::Machine& m) {
        m.schedule(m.now_ns() + 100'000'000, [&m] { peer_bytes(m, "x\x13y\x11z\n"); });
    });
    sim::SimResult r = run_logged(config, log);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output_raw.find("ATZ\r\r\r\nOK\r\r\n"), std::string::npos) << r.output_raw;
    EXPECT_NE(r.output_raw.find("xyz\r\n"), std::string::npos) << r.output_raw;
    EXPECT_EQ(r.output_raw.find('\x11'), std::string::npos);
    EXPECT_EQ(r.output_raw.find('\x13'), std::string::npos);
}

// The run's final message follows the echo on a line of its own, with no blank line
// where the echo ended its last line itself.
TEST(ConfigScriptEcho, TheFinalMessageStandsOnALineOfItsOwn) {
    const std::string final_line = "  Modem reports successful download!\r\n";
    struct Ending {
        const char* options;
        std::string tail; // of the raw output
    } endings[] = {
        {"", "ATZ\r\r\r\nOK\r\r\n" + final_line},
        // The modem restarts after its echo of ATZ: no line end follows it.
        {"fault=modem_restart:4:3:0", "\r\n\r\nATZ\r\n" + final_line},
        {"fault=config_silent", "Now running configuration file...\r\n\r\n" + final_line},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.options);
        sim::SimConfig config = config_for({"/Q"}, e.options);
        config.files["nvx.cfg"] = "ATZ\n";
        sim::SimResult r = sim::run_sim(config);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(ends_with(r.output_raw, e.tail)) << r.output_raw;
    }
}

TEST(ConfigScriptHeldByXoff, GivesUpAboutOneEightyTicksAfterThePause) {
    sim::SimConfig config = config_for({"/Q"}, "fault=config_xoff");
    config.files["nvx.cfg"] = "ATZ\n" + x40 + "\nATH\n";
    OutputLog log;
    sim::SimResult r = run_logged(config, log);
    EXPECT_EQ(r.exit_code, 0);
    const OutputEvent* running = log.find("Now running configuration file...");
    const OutputEvent* end = log.find("  Modem reports");
    ASSERT_TRUE(running && end);
    // 180 ticks are left after the pause; the first line's echo renews them.
    const double ticks = (end->time_ns - running->time_ns) / tick_ns;
    EXPECT_GT(ticks, 179.0);
    EXPECT_LE(ticks, 180.0 + 18.1);
}

// Each wait ends on its own tick: a timer set to n ticks runs out after n - 1 to n tick
// periods, n when it was set just after a tick; one tick more or less falls outside.
TEST(ConfigScriptTimers, TheFirstReplyAndTheWholeScriptWaitsEndOnTheirTick) {
    struct Wait {
        const char* name;
        const char* options;
        std::string script;
        const char* from; // the line printed just before the timer is set
        int ticks;
        double first_tick_at_least; // of a tick period
    } waits[] = {
        // Nothing answers ATZ: its echo ends when the first reply's 9 ticks are out. They
        // start as the opening pause ends, on a tick.
        {"first_reply", "echo=0,fault=config_silent", "ATZ\n", "Now running configuration file...",
         9, 0.9},
        // The modem stops the line at the first character and never lets go: the long line
        // waits for the ring to drain until the script's 252 ticks are out.
        {"whole_script", "fault=config_xoff", x40 + "\n", "WAITING FOR MODEM TO RESET...", 252,
         0.0},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        sim::SimConfig config = config_for({"/Q"}, w.options);
        config.files["nvx.cfg"] = w.script;
        OutputLog log;
        sim::SimResult r = run_logged(config, log);
        EXPECT_EQ(r.exit_code, 0);
        const OutputEvent* from = log.find(w.from);
        const OutputEvent* end = log.find("  Modem reports");
        ASSERT_TRUE(from && end);
        const double ticks = (end->time_ns - from->time_ns) / tick_ns;
        EXPECT_GT(ticks, w.ticks - 1 + w.first_tick_at_least);
        EXPECT_LE(ticks, w.ticks + 0.01);
    }
}

// Whatever the file holds, the script ends and the run keeps its outcome.
struct MalformedCase {
    const char* name;
    std::string content;
};

class MalformedScript : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedScript, NeverUpsetsTheRun) {
    sim::SimConfig config = config_for({"/Q"}, "reply_ms=1");
    config.files["nvx.cfg"] = GetParam().content;
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(ends_with(r.output, expected::status_line(20)));
}

std::string binary_bytes() {
    std::string bytes;
    uint32_t x = 12345;
    for (int i = 0; i < 3000; i++) {
        x = x * 1103515245u + 12345u;
        bytes += static_cast<char>(x >> 24);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Contents, MalformedScript,
    testing::Values(MalformedCase{"nul_bytes", std::string("AT\0Z\n\0\0\0\nATH\n", 13)},
                    MalformedCase{"ff_bytes", std::string(200, '\xFF') + "\n\xFF\xFE\n"},
                    MalformedCase{"very_long_line", std::string(5000, 'Q')},
                    MalformedCase{"only_carriage_returns", std::string(500, '\r')},
                    MalformedCase{"only_ctrl_z", "\x1A\x1A\n"},
                    MalformedCase{"binary", binary_bytes()}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

} // namespace
} // namespace download
