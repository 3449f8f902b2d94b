/*
 * Checks the modem's text options from parsing to meaning, without running a modem. The
 * table-driven tests give one text to parse_modem_options, then either inspect the filled
 * ModemOptions through a predicate or look for a fragment of the refusal. The remaining tests
 * compare defaults with the build macros, search the help text, and ask verdict_may_lie whether
 * the parsed options could report success for the wrong stream. Tests share no state: a fresh
 * options object goes into each parse, so a field holds either a default or what that text set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "build_settings.h"
#include "case_name.h"
#include "modem/modem_options.h"

namespace {

using modem::ModemOptions;

TEST(ModemOptions, DefaultsComeFromTheBuildSettings) {
    ModemOptions o;
    std::string error;
    ASSERT_TRUE(modem::parse_modem_options("", o, error));
    const uint8_t wake[] = {ZEP_WAKE_SEQUENCE_BYTES};
    // The build macro sets the length of the comparison; sizeof counts elements here only because
    // they are single bytes.
    for (size_t i = 0; i < sizeof wake; ++i) EXPECT_EQ(o.wake_sequence[i], wake[i]);
    EXPECT_EQ(o.loader_guard, ZEP_LOADER_PHASE_GUARD);
    EXPECT_EQ(o.code_guard, ZEP_CODE_PHASE_GUARD);
    EXPECT_TRUE(o.faults.empty());
}

struct KeyCase {
    const char* text;
    // The generic lambdas in the table are instantiated with a const ModemOptions, so a predicate
    // can read several fields but change none.
    std::function<bool(const ModemOptions&)> holds;
};

class EveryKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EveryKey, SetsItsField) {
    ModemOptions o;
    std::string error;
    ASSERT_TRUE(modem::parse_modem_options(GetParam().text, o, error)) << error;
    EXPECT_TRUE(GetParam().holds(o)) << GetParam().text;
}

// Number formats are mixed on purpose of coverage: 0x1234 and 4660 are the same value, and 0xe3
// shows lower-case hex digits. The three buffer keys share one text because their limits depend on
// each other: high_water=900 would not fit the default buffer of 512, so buffer=1024 goes with it.
// Spaces around keys, values and commas are dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, EveryKey,
    ::testing::Values(
        KeyCase{"country=0xE2", [](auto& o) { return o.country == 0xE2; }},
        KeyCase{"platform=12", [](auto& o) { return o.platform == 12; }},
        KeyCase{"reserved=1", [](auto& o) { return o.reserved == 1; }},
        KeyCase{"spare=255", [](auto& o) { return o.spare == 255; }},
        KeyCase{"wake_reply=0xe3", [](auto& o) { return o.wake_reply == 0xE3; }},
        KeyCase{"loader_guard=0x1234", [](auto& o) { return o.loader_guard == 0x1234; }},
        KeyCase{"code_guard=4660", [](auto& o) { return o.code_guard == 0x1234; }},
        KeyCase{"wake_reply_ms=7", [](auto& o) { return o.wake_reply_ms == 7; }},
        KeyCase{"probe_answer_ms=170", [](auto& o) { return o.probe_answer_ms == 170; }},
        KeyCase{"ident_gap_ms=30", [](auto& o) { return o.ident_gap_ms == 30; }},
        KeyCase{"erase_start_ms=1", [](auto& o) { return o.erase_start_ms == 1; }},
        KeyCase{"erase_ms=900", [](auto& o) { return o.erase_ms == 900; }},
        KeyCase{"buffer=1024,high_water=900,low_water=100",
                [](auto& o) { return o.buffer == 1024 && o.high_water == 900 && o.low_water == 100; }},
        KeyCase{"write_us=3", [](auto& o) { return o.write_us == 3; }},
        KeyCase{"page_bytes=128", [](auto& o) { return o.page_bytes == 128; }},
        KeyCase{"page_ms=9", [](auto& o) { return o.page_ms == 9; }},
        KeyCase{"flow=0", [](auto& o) { return !o.flow; }},
        KeyCase{"gap_ms=100", [](auto& o) { return o.gap_ms == 100; }},
        KeyCase{"verdict_ms=1", [](auto& o) { return o.verdict_ms == 1; }},
        KeyCase{"reset_ms=5", [](auto& o) { return o.reset_ms == 5; }},
        KeyCase{"echo=0", [](auto& o) { return !o.echo; }},
        KeyCase{"reply_ms=40", [](auto& o) { return o.reply_ms == 40; }},
        KeyCase{"loader_crc=0xBEEF", [](auto& o) { return o.has_loader_crc && o.loader_crc == 0xBEEF; }},
        KeyCase{"code_crc=none", [](auto& o) { return !o.has_code_crc; }},
        KeyCase{" country = 11 , platform=12 ",
                [](auto& o) { return o.country == 11 && o.platform == 12; }},
        KeyCase{"fault=verdict:25",
                [](auto& o) {
                    // With the second argument left out, the phase becomes 1, the loader's.
                    return o.faults.size() == 1 && o.faults[0].kind == modem::FaultKind::verdict &&
                           o.faults[0].args[0] == 25 && o.faults[0].args[1] == 1;
                }},
        KeyCase{"fault=payload_status",
                [](auto& o) {
                    // A bare fault name is enough here: the three arguments take their defaults.
                    return o.faults.size() == 1 &&
                           o.faults[0].kind == modem::FaultKind::payload_status &&
                           o.faults[0].args[0] == 28 && o.faults[0].args[1] == 1000 &&
                           o.faults[0].args[2] == 1;
                }},
        KeyCase{"fault=verdict:25,fault=verdict:21:2,fault=rx_drop:4,fault=rx_drop:9",
                [](auto& o) {
                    // Faults keep the order of the text. Two verdict faults may stand together
                    // because their phases differ, 1 by default and 2 as given, and rx_drop may
                    // repeat within one phase; BadInput has the pairs that are refused.
                    return o.faults.size() == 4 && o.faults[0].args[0] == 25 &&
                           o.faults[1].args[0] == 21 && o.faults[1].args[1] == 2 &&
                           o.faults[2].kind == modem::FaultKind::rx_drop &&
                           o.faults[3].args[0] == 9;
                }},
        KeyCase{"fault=payload_drop:5000ms:2",
                [](auto& o) {
                    // The ms suffix is not part of the number: it sets moment_in_ms, and args[0]
                    // holds the plain 5000.
                    return o.faults.size() == 1 && o.faults[0].moment_in_ms &&
                           o.faults[0].args[0] == 5000 && o.faults[0].args[1] == 2;
                }},
        KeyCase{"fault=rx_garble:0ms:3:0x01",
                [](auto& o) {
                    // Zero is a valid moment when given in ms, whereas BadInput has a plain zero
                    // refused for rx_drop.
                    return o.faults[0].moment_in_ms && o.faults[0].args[0] == 0 &&
                           o.faults[0].args[1] == 3 && o.faults[0].args[2] == 1;
                }},
        KeyCase{"fault=xoff_hold:100:5:2", [](auto& o) {
                    return o.faults.size() == 1 && o.faults[0].args[0] == 100 &&
                           o.faults[0].args[1] == 5 && o.faults[0].args[2] == 2;
                }}),
    [](const auto& info) { return zep_test::case_name(info.param.text); });

struct BadCase {
    const char* text;
    // Only a fragment is matched, so the wording around it can change without breaking the case.
    const char* error_part;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsRefusedWithAOneLineReason) {
    ModemOptions o;
    std::string error;
    EXPECT_FALSE(modem::parse_modem_options(GetParam().text, o, error));
    EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
    // The reason must stay on one line even if the input does not: the key with a newline in it is
    // quoted back as 'coun?try'.
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Values that are too large get one of two messages: country=256 names the range, while 0x10000
// for a guard counts as not a number. Limits between keys are checked against defaults too, so
// low_water=500 is refused although high_water is not in the text. Five fault arguments are
// reported as too many, even though none of them is a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"colour=4", "unknown modem option 'colour'"}, BadCase{"country=", "not a number"},
        BadCase{"country=4x", "not a number"}, BadCase{"country=256", "from 0 to 255"},
        BadCase{"erase_ms=-1", "not a number"}, BadCase{"erase_ms=99999999999", "not a number"},
        BadCase{"loader_guard=0x10000", "not a number"}, BadCase{"flow=2", "from 0 to 1"},
        BadCase{"country=0x", "not a number"}, BadCase{"country", "expected key=value"},
        BadCase{"=4", "expected key=value"},
        BadCase{"country=4,,platform=12", "expected key=value"},
        BadCase{"loader_crc=maybe", "or none"}, BadCase{"fault=explode", "unknown fault 'explode'"},
        BadCase{"fault=verdict:25:1:9", "at most 2"}, BadCase{"fault=verdict:300", "byte"},
        BadCase{"fault=no_verdict:3", "phase"}, BadCase{"fault=short_ident:4", "bytes"},
        BadCase{"fault=verdict:a:b:c:d:e", "too many"},
        BadCase{"fault=verdict:25,fault=verdict:21", "'verdict' is given twice for one phase"},
        BadCase{"fault=config_late:5,fault=config_late:9", "given twice"},
        BadCase{"fault=rx_drop:0", "or a time in ms"}, BadCase{"fault=verdict:25ms", "byte"},
        BadCase{"fault=rx_drop:5:4", "phase"}, BadCase{"fault=tx_garble:1:1:0", "mask"},
        BadCase{"low_water=500", "low_water < high_water"},
        BadCase{"high_water=600", "high_water <= buffer"}, BadCase{"page_bytes=0", "at least 1"},
        BadCase{"coun\ntry=4", "unknown modem option 'coun?try'"}),
    [](const auto& info) { return zep_test::case_name(info.param.text); });

// The help text must show keys with their default values. Plain substring searches leave its order
// and layout free.
TEST(ModemOptions, DescriptionNamesEveryKeyAndFault) {
    const std::string text = modem::describe_options();
    for (const char* key : {"country=4", "platform=13", "erase_ms=900", "gap_ms=2000",
                            "reset_ms=600", "verdict_ms=200", "flow=1", "echo=1", "buffer=512"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Walks the parser's own table of fault forms, so a form added there must also appear in the
    // help text.
    for (int i = 0; i < modem::fault_form_count(); ++i)
        EXPECT_NE(text.find(modem::fault_forms()[i].name), std::string::npos);
    // The longest result is 33 characters and a terminator, well within 64. The bar only separates
    // the two keys for the split below.
    char crcs[64];
    std::snprintf(crcs, sizeof crcs, "loader_crc=0x%04X|code_crc=0x%04X",
                  modem::expected_loader_crc, modem::expected_code_crc);
    const std::string both = crcs;
    for (const std::string& key : {both.substr(0, both.find('|')), both.substr(both.find('|') + 1)})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

// Writes the CRC as four hex digits with leading zeros. The longest key used here gives 17
// characters, for example loader_crc=0xBEEF, so 32 bytes are enough.
std::string crc_option(const char* key, uint16_t crc) {
    char text[32];
    std::snprintf(text, sizeof text, "%s=0x%04X", key, crc);
    return text;
}

// Options under which the modem may answer 20 to a stream that is not the carried image: a
// success then says nothing about the program, and the run harness must know.
TEST(ModemOptions, OptionsThatLetTheVerdictLieAreMarked) {
    const uint16_t loader = modem::expected_loader_crc, code = modem::expected_code_crc;
    // Giving the expected CRCs explicitly counts the same as leaving them out, since the value
    // matters and not its presence. The last two rows miss by the smallest step; the cast wraps
    // code + 1 from 0xFFFF to 0, which still differs.
    const struct {
        std::string options;
        bool may_lie;
    } rows[] = {
        {"", false},
        {crc_option("loader_crc", loader) + "," + crc_option("code_crc", code), false},
        {"fault=verdict:25", false},
        {"fault=verdict:20:1", true},
        {"fault=verdict:20:2", true},
        {"fault=payload_status:20", true}, // may come just as the last byte leaves the PC
        {"fault=payload_status:25", false},
        {"fault=erase_status:20", false}, // the program never takes it for a verdict
        {"loader_crc=none", true},
        {"code_crc=none", true},
        {crc_option("loader_crc", static_cast<uint16_t>(loader ^ 1)), true},
        {crc_option("code_crc", static_cast<uint16_t>(code + 1)), true},
    };
    for (const auto& row : rows) {
        ModemOptions o;
        std::string error;
        ASSERT_TRUE(modem::parse_modem_options(row.options, o, error)) << row.options << error;
        EXPECT_EQ(modem::verdict_may_lie(o), row.may_lie) << row.options;
    }
}

} // namespace
