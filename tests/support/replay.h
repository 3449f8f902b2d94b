// What a failure message says about a run that a seed drove: the seed, the modem options
// in effect, and the command that runs this test again (the same seeds give the same runs).
#pragma once
#include <stdint.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace replay {

inline std::string shell_quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string this_test_command() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string binary = length > 0 ? std::string(path, static_cast<size_t>(length))
                                          : std::string("the test binary");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return binary;
    return binary + " --gtest_filter=" +
           shell_quoted(std::string(test->test_suite_name()) + "." + test->name());
}

// "seed N, modem options '...'; replay: <this test's command>"
inline std::string note(uint64_t seed, const std::string& modem_options = "") {
    std::string text = "seed " + std::to_string(seed);
    if (!modem_options.empty()) text += ", modem options " + shell_quoted(modem_options);
    return text + "; replay: " + this_test_command();
}

} // namespace replay
