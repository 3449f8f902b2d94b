// The --log of whole runs: each milestone of the download, read off the line,
// in order, for a clean download and for failures at each stage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/run_records.h"
#include "modem/fault_catalogue.h"
#include "parsed_modem_options.h"
#include "sim/sim_run.h"

namespace {

struct LogCase {
    const char* name;
    const char* fault;                   // a catalogue entry
    std::vector<const char*> milestones; // each found after the one before
};

// Looks a fault up by name. An unknown name marks the test as failed without stopping it.
std::string catalogue_options(const std::string& name) {
    for (size_t i = 0; i < modem::fault_catalogue_size(); i++)
        if (name == modem::fault_catalogue()[i].name) return modem::fault_catalogue()[i].options;
    ADD_FAILURE() << "no catalogue entry " << name;
    return "";
}

// Runs the whole program with a fault and returns its log lines. The log is enabled before the
// run, but the records can attach only in before_run, where the machine is first at hand. The
// callbacks hold references to locals, which is sound because run_sim returns before those go out
// of scope.
std::vector<std::string> logged_run(const char* fault, const std::string& nvx_cfg) {
    sim::SimConfig config;
    config.arguments = {"/Q"};
    config.modem = parsed_modem_options(catalogue_options(fault));
    if (!nvx_cfg.empty()) config.files["NVX.CFG"] = nvx_cfg;
    std::vector<std::string> lines;
    front::RunRecords records;
    records.enable_log([&lines](const std::string& line) { lines.push_back(line); });
    config.before_run = [&records, &config](vpc::Machine& m) {
        records.attach(m, config.modem_uart);
    };
    sim::SimResult result = sim::run_sim(config);
    EXPECT_TRUE(result.error.empty()) << result.error;
    // Finishing comes before the lines are returned, with the run's final virtual time.
    EXPECT_TRUE(records.finish(result.virtual_ns));
    return lines;
}

const char* const tenths[] = {"10%", "20%", "30%", "40%", "50%",
                              "60%", "70%", "80%", "90%", "100%"};

class ProtocolLogTest : public ::testing::TestWithParam<LogCase> {};

// Searches the joined log with a cursor that only moves forward. Other lines may stand between two
// milestones, but a milestone that comes too early is not found.
TEST_P(ProtocolLogTest, MilestonesInOrder) {
    const LogCase& c = GetParam();
    std::vector<std::string> lines = logged_run(c.fault, "ATZ\nAT&W\n");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    size_t at = 0;
    for (const char* milestone : c.milestones) {
        at = text.find(milestone, at);
        // Must be fatal: with npos in the cursor, the addition below would wrap round and the
        // search would restart near the top.
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << milestone << "\n"
                                         << text;
        // Stepping past the match makes a repeated milestone need a second occurrence: the two
        // "reply: OK" entries cannot both match the same line.
        at += strlen(milestone);
    }
    for (const std::string& line : lines) {
        // An empty line fails here too, since line[0] is then the terminating zero.
        EXPECT_EQ(line[0], '[') << "every line begins with its time: " << line;
        // Control characters, such as a carriage return from a modem reply, must not reach the log
        // raw. The cast keeps bytes from 0x80 up from comparing as negative where char is signed.
        for (char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line;
    }
}

// The milestones of a download without faults. The tenths appear twice, once for the loader and
// once for the code; they carry no image name, so it is their place between the other milestones
// that ties them to one image.
std::vector<const char*> clean_download() {
    std::vector<const char*> m = {"handshake 1: wake sequence",
                                  "] wake reply 0x3F",
                                  "probe 0x51 at 19200 bit/s",
                                  "probe answer 0x51",
                                  "identification: country 4, platform 13, reserved 0, spare 0",
                                  "phase command 2, guard 0x",
                                  "erase status 21",
                                  "erase status 22"};
    for (const char* t : tenths) m.push_back(t);
    for (const char* s :
         {"loader: ", "loader verdict 20", "handshake 2", "phase command 4", "erase status 22"})
        m.push_back(s);
    for (const char* t : tenths) m.push_back(t);
    for (const char* s :
         {"XOFF", "code verdict 20", "configuration line: ATZ", "reply: ATZ", "reply: OK",
          "configuration line: AT&W", "reply: OK", "configuration: 0 XOFF, 0 XON"})
        m.push_back(s);
    return m;
}

// A failure case lists just the lines that mark its stage. The first string names the test and the
// second picks the fault, so "noise" runs wake_noise. In status_mid_loader, "after 100" is the
// beginning of a number and also matches 1000 to 1009, which leaves a few bytes of play in when
// the modem's byte is noticed.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProtocolLogTest,
    ::testing::Values(
        LogCase{"clean", "clean", clean_download()},
        LogCase{"no_wake_reply", "no_wake_reply", {"handshake 1", "no wake reply", "probe 0x51"}},
        LogCase{"noise", "wake_noise", {"wake reply 0x3F after 5 other bytes"}},
        LogCase{"wrong_probe_answer", "probe_answer_52", {"probe answer 0x52 (wrong)"}},
        LogCase{"silent_probe", "no_probe_answer", {"probe 0x51", "no probe answer"}},
        LogCase{"short_ident",
                "short_ident_2",
                {"identification, only 2 of 4 bytes: country 4, platform 13"}},
        LogCase{"refused", "platform_14", {"country 4, platform 14"}},
        LogCase{"erase_error", "erase_status_27", {"erase status 21", "erase status 27"}},
        LogCase{"no_erase", "no_erase", {"phase command 2", "no erase status"}},
        LogCase{"status_mid_loader",
                "loader_status_25",
                {"loader 10%", "modem byte 25 after 100", "of 6187 loader bytes"}},
        LogCase{"xoff_stuck", "code_xoff_stuck", {"code 30%", "code: ", "code stopped after"}},
        LogCase{"code_verdict", "code_verdict_25", {"code 100%", "code verdict 25"}},
        LogCase{"no_verdict", "loader_no_verdict", {"loader 100%", "no loader verdict"}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

} // namespace
