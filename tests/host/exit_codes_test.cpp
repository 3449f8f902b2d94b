#include "host/exit_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/device_problem.h"

namespace {

TEST(FinalExitCode, CleanUpFailureElseTheProgramsOwn) {
    struct Case {
        int program;
        bool clean_up_ok;
        int want;
    } cases[] = {
        {0, true, 0}, {25, true, 25}, {32, true, 32}, {0, false, 70}, {15, false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << c.clean_up_ok);
        EXPECT_EQ(host::final_exit_code(c.program, c.clean_up_ok), c.want);
    }
}

// The host's own codes are where no program status can land (1 to 32); which codes the
// table lists is held to the runs that make them by the download tests.
TEST(ExitCodeTable, PutsTheHostsOwnOutsideTheProgramsRangeOnShortLines) {
    const std::string table = host::exit_code_table("prog");
    EXPECT_NE(table.find("\n  2        prog: a malformed option"), std::string::npos);
    EXPECT_NE(table.find("\n  70       prog: clean-up failed"), std::string::npos);
    EXPECT_NE(table.find("\n  74       prog: --help, --version or a list"), std::string::npos);
    for (int own :
         {host::exit_clean_up_failed, host::exit_output_failed, host::exit_station_failed})
        EXPECT_GT(own, 32);
    // Only the station ends with a count of failed ports.
    EXPECT_EQ(table.find("\n  " + std::to_string(host::exit_station_failed) + " "),
              std::string::npos);
    const std::string station = host::exit_code_table("zep-station");
    EXPECT_NE(station.find("\n  90       zep-station: a port failed"), std::string::npos);
    for (const std::string& text : {table, station})
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

// A program that opens a device lists one code for each device problem, with its meaning,
// apart from the program's statuses and the host's other codes; a program that opens none
// (zep-sim) lists none of them.
TEST(ExitCodeTable, ListsEachDeviceProblemOnceApartFromEveryOtherCode) {
    const std::string with = host::exit_code_table("prog", true);
    const std::string without = host::exit_code_table("prog");
    std::set<int> codes;
    for (host::DeviceProblem problem : host::device_problems) {
        int code = host::device_problem_exit_code(problem);
        EXPECT_TRUE(codes.insert(code).second) << code << " given twice";
        EXPECT_GT(code, 32);
        EXPECT_NE(code, host::exit_usage);
        EXPECT_NE(code, host::exit_clean_up_failed);
        EXPECT_NE(code, host::exit_output_failed);
        EXPECT_NE(code, host::exit_station_failed);
        EXPECT_LT(code, 126); // the shell's own: not found, killed by a signal
        const std::string line = "\n  " + std::to_string(code) +
                                 "       prog: " + host::device_problem_meaning(problem) + "\n";
        EXPECT_NE(with.find(line), std::string::npos) << line;
        EXPECT_EQ(without.find("\n  " + std::to_string(code) + " "), std::string::npos);
        EXPECT_FALSE(host::device_problem_message(problem, "/dev/x").empty());
    }
    EXPECT_EQ(codes.size(), 7u);
    EXPECT_EQ(with.compare(0, without.size(), without), 0);
}

} // namespace
