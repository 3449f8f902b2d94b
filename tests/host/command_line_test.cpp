/*
 * Runs whole command lines through host::OptionParser and checks the outcome: the handlers that
 * ran and the arguments left for the program, or the refusal. parse() sets up a new parser per
 * call, so nothing carries over between cases. Its handlers append to one log string, so a single
 * comparison covers which ran, with what value and in what order. The help text and
 * host::parse_decimal, which the --count handler calls, have tests of their own.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    std::string error;
    // The help option to point the operator to: --help unless the option names its own.
    std::string see;
    std::string log; // what the handlers saw, in order
    std::vector<std::string> rest;
};

// A small table like a real program's: a flag, two values (one with its own
// help option and empty values allowed), a short alias.
Parsed parse(const std::vector<std::string>& args) {
    // The handlers hold this by reference and run inside parser.parse() below, so it has to
    // outlive that call.
    Parsed out;
    host::OptionParser parser("prog");
    parser.flag("--quiet", "be quiet", [&out] { out.log += "quiet;"; });
    parser.flag("--help", "this text", [&out] { out.log += "help;"; });
    parser.alias("-h", "--help");
    // The string a handler returns is its verdict: empty accepts the value, other text refuses it
    // and is shown after "--count: ". The limit of 9 is what makes --count=10 too big.
    parser.value("--count", "N", "how many", [&out](const std::string& v) {
        uint64_t n = 0;
        std::string error = host::parse_decimal(v, 9, n);
        if (error.empty()) out.log += "count=" + std::to_string(n) + ";";
        return error;
    });
    host::OptionSpec& mode = parser.value("--mode", "M", "a mode", [&out](const std::string& v) {
        out.log += "mode=" + v + ";";
        return std::string();
    });
    mode.see = "--mode-help";
    // Lets "--mode=" reach the handler, which logs "mode=;". Without it an empty value is refused
    // as for --count.
    mode.allow_empty = true;
    std::vector<const char*> argv = {"prog"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    host::CommandLine line = parser.parse(static_cast<int>(argv.size()), argv.data());
    out.ok = line.ok;
    out.error = line.error;
    out.see = line.see;
    out.rest = line.program_arguments;
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* log;   // handlers run, when accepted
    // When set, this text is compared and log and rest are not.
    const char* error; // the refusal, or nullptr
    std::vector<std::string> rest;
};

// Options end at the first argument that is not one, so --quiet after /C=1 is left for the
// program. A "--" also ends them and is itself dropped: "--quiet -- --count=3" runs quiet and
// leaves "--count=3".
const Case cases[] = {
    {"nothing", {}, "", nullptr, {}},
    {"equals form", {"--count=3", "/Q"}, "count=3;", nullptr, {"/Q"}},
    {"space form", {"--count", "3", "/Q"}, "count=3;", nullptr, {"/Q"}},
    {"space form takes a slash value", {"--mode", "/x", "/Q"}, "mode=/x;", nullptr, {"/Q"}},
    {"empty value where allowed", {"--mode="}, "mode=;", nullptr, {}},
    {"short alias", {"-h"}, "help;", nullptr, {}},
    {"options stop at the first switch", {"/C=1", "--quiet"}, "", nullptr, {"/C=1", "--quiet"}},
    {"double dash ends options", {"--quiet", "--", "--count=3"}, "quiet;", nullptr, {"--count=3"}},
    {"a lone dash is an argument", {"-"}, "", nullptr, {"-"}},
    {"unknown long option", {"--colour"}, "", "unknown option '--colour'", {}},
    {"unknown long option with value", {"--colour=red"}, "", "unknown option '--colour'", {}},
    {"unknown short option",
     {"-q"},
     "",
     "unknown option '-q' (the program's switches begin with '/')",
     {}},
    {"flag with a value", {"--quiet=1"}, "", "--quiet takes no value", {}},
    {"value missing at the end", {"--count"}, "", "--count wants a value: --count=N", {}},
    {"empty value", {"--count="}, "", "--count wants a value: --count=N", {}},
    {"handler refuses",
     {"--count=x"},
     "",
     "--count: wants a whole number from 0 to 9, not 'x'",
     {}},
    {"negative number",
     {"--count=-1"},
     "",
     "--count: wants a whole number from 0 to 9, not '-1'",
     {}},
    {"number too big",
     {"--count=10"},
     "",
     "--count: wants a whole number from 0 to 9, not '10'",
     {}},
    {"given twice", {"--quiet", "--quiet"}, "", "--quiet is given twice", {}},
    {"control characters shown", {"--co\x1b[2Junt"}, "", "unknown option '--co^[[2Junt'", {}},
};

TEST(OptionParser, EachCommandLineIsTakenOrRefusedWithOneClearLine) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed got = parse(c.args);
        if (c.error) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.error, c.error);
            EXPECT_EQ(got.error.find('\n'), std::string::npos);
        } else {
            EXPECT_TRUE(got.ok) << got.error;
            EXPECT_EQ(got.log, c.log);
            EXPECT_EQ(got.rest, c.rest);
        }
    }
}

// A missing value for --mode leads to the help named in its see field; --count sets none and falls
// back to --help.
TEST(OptionParser, AnOptionsOwnHelpIsNamedInItsErrors) {
    EXPECT_EQ(parse({"--mode"}).see, "--mode-help");
    EXPECT_EQ(parse({"--count=x"}).see, "--help");
}

// Descriptions start at column 20, and a line break inside one continues at that same column.
TEST(OptionParser, HelpListsEveryOptionInTableOrderWithItsValueAndAlias) {
    host::OptionParser parser("prog");
    parser.flag("--quiet", "be quiet", [] {});
    parser.value("--count", "N", "how many\nat most nine", [](const std::string&) { return ""; });
    parser.flag("--help", "this text", [] {});
    parser.alias("-h", "--help");
    EXPECT_EQ(parser.help(), "  --quiet           be quiet\n"
                             "  --count=N         how many\n"
                             "                    at most nine\n"
                             "  -h, --help        this text\n");
}

TEST(ParseDecimal, TakesTheWholeRangeAndNothingElse) {
    uint64_t n = 7;
    EXPECT_EQ(host::parse_decimal("18446744073709551615", UINT64_MAX, n), "");
    EXPECT_EQ(n, UINT64_MAX);
    EXPECT_EQ(host::parse_decimal("0", UINT64_MAX, n), "");
    EXPECT_EQ(n, 0u);
    // The first is one above UINT64_MAX, and the second has more digits than the range allows, so
    // overflow must be caught rather than wrapped. Signs, blanks and a hex prefix are refused,
    // even in "-0".
    for (const char* bad :
         {"18446744073709551616", "99999999999999999999999", "", "+1", " 1", "1 ", "0x10", "-0"}) {
        SCOPED_TRACE(bad);
        // A refused text must leave the caller's number untouched, so it is set afresh for each
        // one.
        n = 5;
        EXPECT_NE(host::parse_decimal(bad, UINT64_MAX, n), "");
        EXPECT_EQ(n, 5u);
    }
}

} // namespace
