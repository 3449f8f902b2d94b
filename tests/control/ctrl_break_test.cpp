#include <gtest/gtest.h>

#include <string>

#include "expected_text.h"
#include "parsed_modem_options.h"
#include "run_checks.h"
#include "sim/sim_run.h"
#include "vpc_driver.h"

namespace {

const uint64_t ms = 1000000;

using Press = void (*)(vpc::Machine&, uint64_t);

void press_ctrl_break(vpc::Machine& machine, uint64_t at_ns) {
    machine.press_ctrl_break(at_ns);
}

struct BreakCase {
    const char* name;
    const char* while_text; // the keys come once standard output holds this
    Press press;
};

// The keys are pressed while the program is busy right after printing `while_text`:
// the break, then a 'y' that the handler must drop. The operator then answers N.
const BreakCase break_cases[] = {
    {"Ctrl-Break during the payload check", "Validation sequence started...\r\n", press_ctrl_break},
    {"Ctrl-C during the payload check", "Validation sequence started...\r\n", vpc::press_ctrl_c},
};

// The confirmation reads with function 07h, which checks for no break: DOS reads a Ctrl-C,
// or the ^C its console driver keeps for a Ctrl-Break (dropping the BIOS's 0000h word), as
// 03h, which is no answer, so no ^C is shown, the handler never runs and the 'y' typed after
// it answers the question.
const BreakCase confirmation_cases[] = {
    {"Ctrl-Break at the confirmation", "(Y/N) : ", press_ctrl_break},
    {"Ctrl-C at the confirmation", "(Y/N) : ", vpc::press_ctrl_c},
};

std::string declined_output() {
    return expected::banner + expected::validation_passed + expected::default_settings + "\n" +
           "Download Aborted by User\n" + expected::usage;
}

// DOS echoes ^C CR LF before it calls the handler.
std::string with_echo_after(const std::string& output, std::string text) {
    size_t cr = text.find("\r\n");
    if (cr != std::string::npos) text.erase(cr, 1);
    size_t at = output.find(text);
    return output.substr(0, at + text.size()) + "^C\n" + output.substr(at + text.size());
}

TEST(CtrlBreak, BeforeTheDownloadDropsTheKeysAndTheRunGoesOn) {
    for (const BreakCase& c : break_cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.trace = true;
        config.before_run = [&c](vpc::Machine& machine) {
            expect(machine, c.while_text, [&machine, &c] {
                uint64_t now = machine.now_ns();
                c.press(machine, now + 1 * ms);
                type_text(machine, now + 40 * ms, "y");
                run_for(machine, 150 * ms);
                expect(machine, expected::prompt,
                       [&machine] { type_text(machine, machine.now_ns() + 100 * ms, "n"); });
            });
        };
        sim::SimResult result = sim::run_sim(config);
        ASSERT_EQ(result.error, "");

        EXPECT_EQ(result.output, with_echo_after(declined_output(), c.while_text));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.machine->dos().breaks_handled(), 1u);
        EXPECT_FALSE(result.machine->dos().break_terminated());
        EXPECT_EQ(result.machine->keyboard().keys_waiting(), 0);
        EXPECT_EQ(program_hardware_accesses(result.machine->trace()), 0u);
        expect_clean(result);
    }
}

TEST(CtrlBreak, AtTheConfirmationIsNoAnswerAndTheNextKeyAnswers) {
    for (const BreakCase& c : confirmation_cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.before_run = [&c](vpc::Machine& machine) {
            expect(machine, c.while_text, [&machine, &c] {
                uint64_t now = machine.now_ns();
                c.press(machine, now + 1 * ms);
                type_text(machine, now + 40 * ms, "y");
                run_for(machine, 150 * ms);
            });
        };
        sim::SimResult result = sim::run_sim(config);
        ASSERT_EQ(result.error, "");

        EXPECT_NE(result.output.find(expected::prompt + "\n  Looking for modem"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("^C"), std::string::npos);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.machine->dos().breaks_handled(), 0u);
        EXPECT_EQ(result.machine->keyboard().keys_waiting(), 0);
        expect_clean(result);
    }
}

TEST(CtrlBreak, DuringTheDownloadNeverReachesTheSystem) {
    sim::SimConfig config;
    config.arguments = {"/P"};
    config.modem = parsed_modem_options("erase_ms=50");
    sim::SimResult undisturbed = sim::run_sim(config);
    ASSERT_EQ(undisturbed.exit_code, 0);

    const char* moments[] = {"  Transmitting Loader...\r\n", "  Transmitting Modem Code...\r\n"};
    for (const char* moment : moments) {
        SCOPED_TRACE(moment);
        config.before_run = [moment](vpc::Machine& machine) {
            expect(machine, moment, [&machine] {
                uint64_t now = machine.now_ns();
                machine.press_ctrl_break(now + 100 * ms);
                type_text(machine, now + 200 * ms, "yn");
                press_ctrl_c(machine, now + 300 * ms);
            });
        };
        sim::SimResult result = sim::run_sim(config);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, undisturbed.output);
        EXPECT_EQ(result.output.find("^C"), std::string::npos);
        EXPECT_EQ(result.machine->dos().breaks_handled(), 0u);
        EXPECT_EQ(result.machine->keyboard().keys_waiting(), 0);
        EXPECT_FALSE(result.machine->keyboard().break_flag());
        EXPECT_FALSE(result.machine->dos().break_pending());
        expect_clean(result);
    }
}

} // namespace
