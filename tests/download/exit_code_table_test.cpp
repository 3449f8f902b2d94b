// The exit-code table of --help and the README lists exactly the codes a run can end with,
// each once. The codes are gathered from what makes them: runs of the program for each of
// its own outcomes and for every modem byte in two status places, the fault catalogue
// (whose codes its own test holds to runs), and the host's constants.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "download_run.h"
#include "expected_text.h"
#include "host/exit_codes.h"
#include "modem/fault_catalogue.h"

namespace download {
namespace {

int exit_code_of(sim::SimConfig config) {
    sim::SimResult r = sim::run_sim(config);
    EXPECT_EQ(r.error, "");
    return r.exit_code;
}

std::set<int> codes_runs_end_with() {
    std::set<int> codes;
    const std::vector<std::vector<std::string>> own_outcomes = {
        {"/Q"}, {"/?"},   {"/X"}, {"/A=G"}, {"/A"}, {"/B=1"},
        {"/B"}, {"/C=5"}, {"/C"}, {"/I=6"}, {"/I"},
    };
    for (const std::vector<std::string>& arguments : own_outcomes)
        codes.insert(exit_code_of(config_for(arguments)));

    sim::SimConfig declined = config_for({});
    declined.before_run = [](vpc::Machine& machine) {
        expect(machine, expected::prompt,
               [&machine] { type_text(machine, machine.now_ns() + 50'000'000, "N"); });
    };
    codes.insert(exit_code_of(declined));
    sim::SimConfig damaged = config_for({"/Q"});
    damaged.damaged_code_byte = 1000;
    codes.insert(exit_code_of(damaged));

    for (int b = 0; b <= 255; b++) {
        codes.insert(exit_code_of(config_for({"/Q"}, "fault=erase_status:" + std::to_string(b))));
        codes.insert(exit_code_of(config_for({"/Q"}, "fault=verdict:" + std::to_string(b))));
    }
    for (size_t e = 0; e < modem::fault_catalogue_size(); e++)
        codes.insert(modem::fault_catalogue()[e].exit_code);

    codes.insert({host::exit_usage, host::exit_clean_up_failed, host::exit_output_failed});
    return codes;
}

// The code at the start of each line of the table.
std::vector<int> listed_codes() {
    std::istringstream table(host::exit_code_table("zep-sim"));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "exit codes:");
    std::vector<int> codes;
    while (std::getline(table, line)) {
        size_t digits = line.find_first_not_of("0123456789", 2);
        EXPECT_EQ(line.compare(0, 2, "  "), 0) << line;
        EXPECT_GT(digits, 2u) << line;
        EXPECT_EQ(line[digits], ' ') << line;
        codes.push_back(std::stoi(line.substr(2, digits - 2)));
    }
    return codes;
}

TEST(ExitCodeTable, ListsExactlyTheCodesARunCanEndWithEachOnce) {
    const std::vector<int> listed = listed_codes();
    const std::set<int> distinct(listed.begin(), listed.end());
    EXPECT_EQ(distinct.size(), listed.size());
    EXPECT_EQ(distinct, codes_runs_end_with());
}

} // namespace
} // namespace download
