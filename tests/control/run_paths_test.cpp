/*
 * Runs the whole program on a simulated PC and modem, once per row of a table of command lines and
 * faults, and compares output, exit code and hardware trace with the row. Hooks set before the
 * program starts type the answer and note when the go-ahead text appears; the checks follow once
 * the run is over. The noted time is the earliest at which ports and hardware interrupt vectors
 * may be touched. Two more tests cover switches around a rejected one, and the script reaching the
 * modem before the serial vector is given back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/switches.h"
#include "expected_output.h"
#include "expected_text.h"
#include "parsed_modem_options.h"
#include "run_checks.h"
#include "serial/port_settings.h"
#include "sim/sim_run.h"
#include "status/run_state.h"
#include "status_lines.h"
#include "vpc_driver.h"

namespace {

const uint64_t ms = 1000000;
const char* const no_script = "";

// Has to stand above run_cases, whose rows copy it: objects at this level are initialised in the
// order they are written.
const std::string full_download = expected_output::verbose_download_phases();

// The modem echoes the command with its carriage return, then answers CR LF OK CR LF;
// the program prints each reply byte as it comes, a line feed as CR LF.
const std::string script_run = "\nWAITING FOR MODEM TO RESET...\n"
                               "Now running configuration file...\n\n"
                               "ATZ\r\r\nOK\r\n";

struct RunCase {
    const char* name;
    std::vector<std::string> arguments;
    char answer; // typed at the confirmation, 0: none expected
    // Index of the payload byte to damage. 0 is a real index, so -1 means none.
    int32_t damaged_code_byte;
    const char* modem_options;
    const char* script; // nvx.cfg, or none
    bool break_checking_before;
    std::string output;
    int exit_code;
    bool downloads;             // the hardware is touched at all
    // Matched while the program prints, so its line ends are CR LF, where output has them folded
    // to LF. Empty allows the hardware from time 0.
    const char* hardware_after; // the output before which nothing is touched
};

// A damaged payload ends with 30 even after a rejected switch, whose own code is 4: both messages
// are printed and the later one decides.
const RunCase run_cases[] = {
    {"no arguments, declined",
     {},
     'N',
     -1,
     "",
     no_script,
     false,
     expected::banner + expected::validation_passed + expected::default_settings + "\n" +
         "Download Aborted by User\n" + expected::usage,
     1,
     false,
     ""},
    {"no arguments, confirmed: a successful download with its script",
     {},
     'Y',
     -1,
     "",
     "ATZ\n",
     true,
     expected::banner + expected::validation_passed + expected::default_settings + "\n" +
         full_download + script_run + "  Modem reports successful download!\n",
     0,
     true,
     "(Y/N) : \r\n"},
    {"quiet: no banner, no question, the download at once",
     {"/Q"},
     0,
     -1,
     "platform=14",
     no_script,
     false,
     "  Looking for modem...\n  ERROR(16) Modem platform not compatible with ZEP\n",
     16,
     true,
     ""},
    {"no prompt: banner and validation, no question",
     {"/P"},
     0,
     -1,
     "country=5",
     no_script,
     true,
     expected::banner + expected::validation_passed +
         "  Looking for modem...\n\n  ERROR(18) Modem target country not compatible with ZEP\n",
     18,
     true,
     "passed!\r\n"},
    {"unknown switch",
     {"/X"},
     0,
     -1,
     "",
     no_script,
     false,
     "  ERROR(04) Unknown parameter in command line\n",
     4,
     false,
     ""},
    {"usage", {"/?"}, 0, -1, "", no_script, true, expected::usage + " OK\n", 3, false, ""},
    {"parsing stops at the first rejected switch",
     {"/C=1", "/Z", "/Q"},
     0,
     -1,
     "",
     no_script,
     false,
     "  ERROR(04) Unknown parameter in command line\n",
     4,
     false,
     ""},
    {"corrupted payload",
     {},
     0,
     1000,
     "",
     no_script,
     false,
     expected::banner + expected::corrupted,
     30,
     false,
     ""},
    {"corrupted payload, quiet",
     {"/Q"},
     0,
     324060,
     "",
     no_script,
     true,
     expected::corrupted,
     30,
     false,
     ""},
    {"corrupted payload after a rejected switch",
     {"/X"},
     0,
     0,
     "",
     no_script,
     false,
     "  ERROR(04) Unknown parameter in command line\n" + expected::corrupted,
     30,
     false,
     ""},
    {"a stray byte during the loader ends with 32",
     {"/Q"},
     0,
     -1,
     "fault=payload_status:32:1000",
     no_script,
     false,
     "  Looking for modem...\n" + expected::unexpected_byte_line(32),
     32,
     true,
     ""},
    {"a modem byte above 127 is an unexpected byte too",
     {"/Q"},
     0,
     -1,
     "fault=verdict:0xE3",
     no_script,
     false,
     "  Looking for modem...\n" + expected::unexpected_byte_line(0xE3),
     32,
     true,
     ""},
};

TEST(RunDownload, EachPathPrintsItsOutputAndCleansUp) {
    for (const RunCase& c : run_cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.arguments = c.arguments;
        config.modem = parsed_modem_options(c.modem_options);
        config.damaged_code_byte = c.damaged_code_byte;
        config.break_checking_before = c.break_checking_before;
        config.trace = true;
        if (*c.script) config.files["NVX.CFG"] = c.script;
        // Made anew for each row, so its time starts at UINT64_MAX. The armed callback writes into
        // it during run_sim, so it must outlive that call.
        OutputClock go_ahead;
        std::vector<bool> break_checking_at_output;
        config.before_run = [&](vpc::Machine& machine) {
            if (c.answer)
                expect(machine, expected::prompt, [&machine, &c] {
                    type_text(machine, machine.now_ns() + 50 * ms, std::string(1, c.answer));
                });
            go_ahead.arm(machine, c.hardware_after);
        };
        // Sampled at each write, since the setting left after the run would not show what held
        // while the program printed.
        config.on_stdout = [&](const char*, size_t) {
            break_checking_at_output.push_back(vpc::Machine::bound()->dos().break_checking());
        };
        sim::SimResult result = sim::run_sim(config);
        ASSERT_EQ(result.error, "");

        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exit_code, c.exit_code);
        expect_clean(result);
        for (bool on : break_checking_at_output)
            EXPECT_FALSE(on) << "Ctrl-Break checking on while the program prints";
        const std::vector<vpc::TraceEntry>& trace = result.machine->trace();
        // These rows end before the download, so no port or vector may show in the trace, apart
        // from the critical-error vector, which isn't counted.
        if (!c.downloads) {
            EXPECT_EQ(program_hardware_accesses(trace), 0u);
            EXPECT_TRUE(result.modem.sent.empty());
            continue;
        }
        // If the go-ahead text never came, each access would be flagged as too early; stopping
        // here names the real cause.
        ASSERT_NE(go_ahead.at_ns, UINT64_MAX);
        expect_hooks_in_order(result, PortSettings.base_address, PortSettings.irq, go_ahead.at_ns);
    }
}

// The settings are read from the program's own globals after the run. /C=1 gives port 1 at 0x3F8
// and /B=19200 gives 192 hundreds. /Z then ends the parsing, so /B=9600 doesn't make it 96 and /Q
// leaves verbose at 1.
TEST(RunDownload, SwitchesBeforeARejectedOneTakeEffectAndLaterOnesAreNotRead) {
    sim::SimConfig config;
    config.arguments = {"/C=1", "/B=19200", "/Z", "/Q", "/B=9600"};
    sim::SimResult result = sim::run_sim(config);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(PortSettings.com_port, 1);
    EXPECT_EQ(PortSettings.base_address, 0x3F8);
    EXPECT_EQ(PortSettings.rate_hundreds, 192);
    EXPECT_EQ(verbose, 1);
}

TEST(RunDownload, ScriptRunsBeforeThePortIsClosed) {
    sim::SimConfig config;
    config.arguments = {"/Q"};
    config.modem = parsed_modem_options("erase_ms=50");
    config.files["nvx.cfg"] = "ATZ\nAT&F\n";
    config.trace = true;
    sim::SimResult result = sim::run_sim(config);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.modem.config_lines, (std::vector<std::string>{"ATZ", "AT&F"}));
    // Both keep the last match in the trace: the end of the final byte sent to the modem, and the
    // final change of vector 11 (IRQ 3), which gives it back.
    uint64_t last_to_modem = 0, serial_vector_back = 0;
    for (const vpc::TraceEntry& e : result.machine->trace()) {
        if (e.kind == vpc::TraceKind::line_to_peer) last_to_modem = e.end_ns;
        if (e.kind == vpc::TraceKind::vector_set && e.number == 8 + 3)
            serial_vector_back = e.time_ns;
    }
    // Without this, a trace with no byte sent would leave 0 and pass the comparison below.
    EXPECT_GT(last_to_modem, 0u);
    EXPECT_LT(last_to_modem, serial_vector_back);
    expect_clean(result);
}

} // namespace
