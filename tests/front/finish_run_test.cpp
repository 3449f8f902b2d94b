// The end of run that zep and zep-sim share: where DOS looked for nvx.cfg and why it could
// not be read, a clean-up failure and the exit code that follows, each said under the
// program's own name.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "front/finish_run.h"
#include "host/exit_codes.h"
#include "sim/sim_run.h"

namespace {

// A directory of the test's own, removed after it.
class Directory {
  public:
    // mkdtemp writes the name it made over the X's, so the pattern has to be a writable array. The
    // path is then resolved through any symbolic links, and this resolved spelling is what the
    // tests put into the messages they expect.
    Directory() {
        char pattern[] = "/tmp/zep-finish-XXXXXX";
        path_ = mkdtemp(pattern);
        char resolved[PATH_MAX];
        if (realpath(path_.c_str(), resolved)) path_ = resolved;
    }
    ~Directory() { system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

struct Ended {
    int exit_code;
    std::string said; // on standard error
};

// Runs the simulated program with /Q on the given host directory, then lets finish_run report
// under the name "zep". Standard error is captured around finish_run alone, so nothing run_sim
// writes there gets into `said`.
Ended quiet_run_ended_by_zep(const std::string& directory,
                             std::function<void(vpc::Machine&)> before_run = nullptr) {
    sim::SimConfig config;
    config.arguments = {"/Q"};
    config.host_directory = directory;
    config.before_run = before_run;
    sim::SimResult result = sim::run_sim(config);
    front::RunRecords records;
    testing::internal::CaptureStderr();
    int code = front::finish_run("zep", result, records);
    return {code, testing::internal::GetCapturedStderr()};
}

TEST(FinishRun, SaysWhereNvxCfgWasLookedForAndWhyItCouldNotBeRead) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> lay_out;
        std::string said; // with DIR for the directory
    };
    // The empty text of the first row means silence: a readable file is not mentioned. The last
    // two rows share DOS error 5, access denied, so only the reason before it tells a directory
    // from a device.
    const Case cases[] = {
        {"present", [](const std::string& d) { std::ofstream(d + "/nvx.cfg") << "ATZ\r\n"; }, ""},
        {"missing", [](const std::string&) {}, "zep: DOS found no file nvx.cfg in DIR\n"},
        {"a directory", [](const std::string& d) { mkdir((d + "/nvx.cfg").c_str(), 0755); },
         "zep: DOS could not open DIR/nvx.cfg: is a directory (DOS error 5)\n"},
        {"a link to a device",
         [](const std::string& d) { (void)!symlink("/dev/zero", (d + "/nvx.cfg").c_str()); },
         "zep: DOS could not open DIR/nvx.cfg: not a regular file (DOS error 5)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each row, so that one row's nvx.cfg cannot be found by the next.
        Directory dir;
        c.lay_out(dir.path());
        std::string wanted = c.said;
        // Each turn replaces one DIR; a text without it, like the empty one, is left as it is.
        for (size_t at; (at = wanted.find("DIR")) != std::string::npos;)
            wanted.replace(at, 3, dir.path());
        Ended ended = quiet_run_ended_by_zep(dir.path());
        EXPECT_EQ(ended.said, wanted);
        EXPECT_EQ(ended.exit_code, 0); // the program runs without its configuration
    }
}

// Never meant to do anything: only its address matters, as a foreign value for a vector.
void stray_handler() {}

TEST(FinishRun, ACleanUpFailureTakesTheExitCodeAndSaysWhoseItReplaces) {
    Directory dir;
    // With a readable nvx.cfg there is no message about the file, so the clean-up lines stand
    // alone in the exact comparison below.
    std::ofstream(dir.path() + "/nvx.cfg") << "ATZ\r\n";
    Ended ended = quiet_run_ended_by_zep(dir.path(), [](vpc::Machine& machine) {
        // Scheduled 30 s of virtual time ahead, so the vector changes while the program runs. 0x0D
        // is the 13 of the message.
        machine.schedule(30'000'000'000ull,
                         [&machine] { machine.cpu().vector_set(0x0D, stray_handler); });
    });
    EXPECT_EQ(ended.exit_code, host::exit_clean_up_failed);
    EXPECT_EQ(ended.said, "zep: clean-up: vector 13 not restored\n"
                          "zep: exit 70 in place of the program's 0 (see zep --help)\n");
}

TEST(FinishRun, ARunThatNeverStartedGivesItsUsageErrorAlone) {
    sim::SimConfig config;
    config.modem_uart = 0x2A8; // no UART there to wire the modem to
    sim::SimResult result = sim::run_sim(config);
    front::RunRecords records;
    testing::internal::CaptureStderr();
    int code = front::finish_run("zep-sim", result, records);
    // The whole text is compared, so a further line about nvx.cfg or the clean-up would fail here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zep-sim: the virtual PC has no UART at 0x2A8 to wire the modem to "
              "(see zep-sim --help)\n");
    EXPECT_EQ(code, host::exit_usage);
}

} // namespace
