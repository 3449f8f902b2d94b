// A critical error during the run (nvx.cfg on a drive gone not ready, standard output on a
// write-protected disk) is answered Fail by the program's own handler: the DOS call fails, the
// program goes on by its own failure paths, and no "Abort, Retry, Fail?" waits for a key that
// the locked keyboard would never deliver.
#include <gtest/gtest.h>

#include "download_run.h"

namespace download {
namespace {

struct CriticalCase {
    const char* name;
    bool drive_not_ready; // where nvx.cfg is
    bool stdout_write_protected;
    std::vector<std::string> arguments;
    int exit_code;
    size_t config_lines; // the script's lines the modem got
    bool output_written;
};

class CriticalError : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalError, IsAnsweredFailAndTheRunEndsByItsOwnPaths) {
    const CriticalCase& c = GetParam();
    sim::SimConfig config = config_for(c.arguments);
    config.files["nvx.cfg"] = "ATZ\r\n";
    config.before_run = [&c](vpc::Machine& machine) {
        machine.dos().set_drive_not_ready(c.drive_not_ready);
        machine.dos().set_stdout_write_protected(c.stdout_write_protected);
    };
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.modem.config_lines.size(), c.config_lines);
    EXPECT_EQ(!r.output.empty(), c.output_written);
    const vpc::Dos& dos = r.machine->dos();
    EXPECT_GE(dos.critical_errors(), 1u);
    EXPECT_EQ(dos.critical_prompts(), 0u) << "DOS's own prompt never came up";
    EXPECT_FALSE(r.machine->stuck());
    EXPECT_TRUE(r.machine->faults().empty()) << ::testing::PrintToString(r.machine->faults());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CriticalError,
    ::testing::Values(CriticalCase{"script_on_a_drive_not_ready", true, false, {"/Q"}, 0, 0, true},
                      CriticalCase{
                          "output_on_a_write_protected_disk", false, true, {"/Q"}, 0, 1, false},
                      CriticalCase{"both", true, true, {"/Q"}, 0, 0, false},
                      CriticalCase{"a_rejected_switch", false, true, {"/X"}, 4, 0, false}),
    [](const ::testing::TestParamInfo<CriticalCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace download
