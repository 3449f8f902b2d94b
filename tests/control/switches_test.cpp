#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/switches.h"
#include "expected_text.h"
#include "fresh_pc.h"
#include "serial/port_settings.h"

namespace {

struct Settings {
    uint8_t com_port;
    uint16_t base_address;
    uint8_t irq;
    uint16_t rate_hundreds;
    uint8_t divisor;
};

const Settings start = {2, 0x2F8, 3, 576, 2};

Settings with_port(uint8_t com_port, uint16_t base_address, uint8_t irq) {
    return {com_port, base_address, irq, start.rate_hundreds, start.divisor};
}
Settings with_rate(uint16_t rate_hundreds, uint8_t divisor) {
    return {start.com_port, start.base_address, start.irq, rate_hundreds, divisor};
}

struct SwitchCase {
    std::vector<std::string> arguments; // parsed in order as the run does, to the first non-2
    StatusCode status;                  // of the last switch parsed
    Settings settings;
    int16_t verbose = 1;
    int16_t no_prompt = 0;
    std::string output = "";
};

const SwitchCase switch_cases[] = {
    // /C: the value's first character picks the row; the letter in either case.
    {{"/C=1"}, 2, with_port(1, 0x3F8, 4)},
    {{"/c=1"}, 2, with_port(1, 0x3F8, 4)},
    {{"/C=3"}, 2, with_port(3, 0x3E8, 4)},
    {{"/C=4"}, 2, with_port(4, 0x2E8, 3)},
    {{"/C=12"}, 2, with_port(1, 0x3F8, 4)},
    {{"/C1"}, 10, start},
    {{"/C"}, 10, start},
    {{"/C=5"}, 9, start},
    {{"/C=0"}, 9, start},
    {{"/C="}, 9, start},
    // /I: marks the port custom before it looks at the syntax.
    {{"/I=7"}, 2, with_port(5, 0x2F8, 7)},
    {{"/i=2"}, 2, with_port(5, 0x2F8, 2)},
    {{"/I=25"}, 2, with_port(5, 0x2F8, 2)},
    {{"/I=6"}, 11, with_port(5, 0x2F8, 3)},
    {{"/I=10"}, 11, with_port(5, 0x2F8, 3)},
    {{"/I="}, 11, with_port(5, 0x2F8, 3)},
    {{"/I2"}, 12, with_port(5, 0x2F8, 3)},
    // /B: the first two characters of the value are the key.
    {{"/B=9600"}, 2, with_rate(96, 12)},
    {{"/B=96"}, 2, with_rate(96, 12)},
    {{"/B=96x"}, 2, with_rate(96, 12)},
    {{"/b=19200"}, 2, with_rate(192, 6)},
    {{"/B=38400"}, 2, with_rate(384, 3)},
    {{"/B=96", "/B=57600"}, 2, with_rate(576, 2)},
    {{"/B=115200"}, 2, with_rate(1152, 1)},
    {{"/B=11"}, 2, with_rate(1152, 1)},
    {{"/B=1"}, 7, start},
    {{"/B="}, 7, start},
    {{"/B=14400"}, 7, start},
    {{"/B9600"}, 8, start},
    // /A: hexadecimal digits only, at most 16 bits, leading zeros allowed.
    {{"/A=3E8"}, 2, with_port(5, 0x3E8, 3)},
    {{"/a=3e8"}, 2, with_port(5, 0x3E8, 3)},
    {{"/C=1", "/A=3E8"}, 2, with_port(5, 0x3E8, 4)},
    {{"/A=80"}, 2, with_port(5, 0x80, 3)},
    {{"/A=002F8"}, 2, with_port(5, 0x2F8, 3)},
    {{"/A=FFFF"}, 2, with_port(5, 0xFFFF, 3)},
    {{"/A=0000ffff"}, 2, with_port(5, 0xFFFF, 3)},
    {{"/A="}, 2, with_port(5, 0x2F8, 3)},
    {{"/C=1", "/A="}, 2, with_port(5, 0x3F8, 4)},
    {{"/A=12345"}, 5, start},
    {{"/A=10000"}, 5, start},
    {{"/A=3G8"}, 5, start},
    {{"/A=0x3F8"}, 5, start},
    {{"/A=3\xE8"}, 5, start},
    {{"/A=3E8 "}, 5, start},
    {{"/A3F8"}, 6, start},
    {{"/A"}, 6, start},
    // Not a switch.
    {{"-Q"}, 4, start},
    {{"Q"}, 4, start},
    {{"/"}, 4, start},
    {{""}, 4, start},
    {{"/X"}, 4, start},
    {{"/=1"}, 4, start},
    // Flags: whatever follows the letter is ignored.
    {{"/P"}, 2, start, 1, 1},
    {{"/Pxyz"}, 2, start, 1, 1},
    {{"/p"}, 2, start, 1, 1},
    {{"/Q"}, 2, start, 0, 0},
    {{"/Q=1"}, 2, start, 0, 0},
    {{"/q", "/p"}, 2, start, 0, 1},
    // Usage and the title-screen switch end the parsing with 3.
    {{"/?"}, 3, start, 1, 0, expected::usage},
    {{"/?abc"}, 3, start, 1, 0, expected::usage},
    {{"/Nab"}, 3, start},
    {{"/NV"}, 3, start},
    {{"/N"}, 3, start},
    {{"/NVY"}, 3, start},
    // A later switch overrides what an earlier one wrote to the same field.
    {{"/C=3", "/I=2"}, 2, with_port(5, 0x3E8, 2)},
    {{"/I=2", "/C=3"}, 2, with_port(3, 0x3E8, 4)},
    {{"/A=3E8", "/C=2"}, 2, with_port(2, 0x2F8, 3)},
    {{"/C=4", "/B=19200", "/I=5"}, 2, {5, 0x2E8, 5, 192, 6}},
    // The parsing stops at the first switch that is not accepted; earlier ones took effect.
    {{"/C=1", "/Z", "/Q"}, 4, with_port(1, 0x3F8, 4), 1, 0},
    {{"/B=96", "/C=9", "/B=11"}, 9, with_rate(96, 12)},
    {{"/Q", "/?", "/P"}, 3, start, 0, 0, expected::usage},
};

std::string describe(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += "[" + a + "]";
    return text;
}

TEST(ParseSwitch, AppliesEachArgumentUntilTheFirstThatIsNotAccepted) {
    for (const SwitchCase& c : switch_cases) {
        SCOPED_TRACE(describe(c.arguments));
        zep_test::FreshPc pc;
        vpc::Machine& machine = pc.machine;
        StatusCode status = 2;
        for (const std::string& argument : c.arguments) {
            status = parse_switch(argument.c_str());
            if (status != 2) break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(PortSettings.com_port, c.settings.com_port);
        EXPECT_EQ(PortSettings.base_address, c.settings.base_address);
        EXPECT_EQ(PortSettings.irq, c.settings.irq);
        EXPECT_EQ(PortSettings.rate_hundreds, c.settings.rate_hundreds);
        EXPECT_EQ(PortSettings.divisor, c.settings.divisor);
        EXPECT_EQ(verbose, c.verbose);
        EXPECT_EQ(no_prompt, c.no_prompt);
        EXPECT_EQ(machine.dos().stdout_host(), c.output);
        // Nothing here draws or waits for a key: the title screen did not match.
        EXPECT_FALSE(machine.stuck());
        EXPECT_EQ(machine.screen().mode_sets(), 0u);
        if (c.output.empty()) {
            EXPECT_EQ(machine.screen().row_text(0), std::string(80, ' '))
                << "something was drawn on the screen";
        }
    }
}

// Each handler takes the argument from its letter on.
TEST(SwitchHandlers, AnswerForTheirOwnLetterWithoutTheSlash) {
    struct HandlerCase {
        StatusCode (*handler)(const char*);
        const char* text;
        StatusCode status;
    };
    const HandlerCase cases[] = {
        {parse_base_address, "A=2E8", 2},
        {parse_base_address, "AX", 6},
        {parse_base_address, "A=Z", 5},
        {parse_bit_rate, "B=38", 2},
        {parse_bit_rate, "B-38", 8},
        {parse_bit_rate, "B=3", 7},
        {parse_com_port, "C=4", 2},
        {parse_com_port, "C:4", 10},
        {parse_irq, "I=4", 2},
        {parse_irq, "I4", 12},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.text);
        (void)zep_test::output_of([&] { EXPECT_EQ(c.handler(c.text), c.status); });
    }
}

} // namespace
