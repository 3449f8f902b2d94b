#include "host/exit_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FinalExitCode, CleanUpThenOutputThenTheProgramsOwn) {
    struct Case {
        int program;
        bool clean_up_ok;
        bool output_ok;
        int want;
    } cases[] = {
        {0, true, true, 0},    {25, true, true, 25}, {227, true, true, 227}, {0, false, true, 70},
        {15, false, true, 70}, {0, true, false, 74}, {227, true, false, 74}, {0, false, false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << c.clean_up_ok << c.output_ok);
        EXPECT_EQ(host::final_exit_code(c.program, c.clean_up_ok, c.output_ok), c.want);
    }
}

// The host's own codes are where no program status can land: 1 to 32 are
// statuses, 129 to 255 modem bytes.
TEST(ExitCodeTable, ListsEveryCodeOnceAndTheHostsOwnOutsideTheProgramsRange) {
    const std::string table = host::exit_code_table("prog");
    for (int code = 0; code <= 32; code++) {
        SCOPED_TRACE(code);
        std::string start = "\n  " + std::to_string(code) + " ";
        size_t at = table.find(start);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(table.find(start, at + 1), std::string::npos);
    }
    EXPECT_NE(table.find("\n  2        prog: a malformed option"), std::string::npos);
    EXPECT_NE(table.find("\n  70       prog: clean-up failed"), std::string::npos);
    EXPECT_NE(table.find("\n  74       prog: standard output"), std::string::npos);
    EXPECT_NE(table.find("\n  129-255  a modem byte above 127 as the status (227 for 0xE3)"),
              std::string::npos);
    EXPECT_NE(table.find("\n  31       an unknown status, or one whose low eight bits are 0"),
              std::string::npos);
    for (int own : {host::exit_clean_up_failed, host::exit_output_failed}) {
        EXPECT_GT(own, 32);
        EXPECT_LT(own, 129);
    }
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << table.substr(start, end - start);
}

} // namespace
