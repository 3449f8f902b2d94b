/*
 * Turns one command-line argument at a time into settings. parse_switch picks a parser by the
 * letter after the slash, and the port parsers write straight into PortSettings. Any result but
 * status_carry_on ends the argument loop in run_download. Switches act in the order given: /A
 * after /C=2 keeps IRQ 3 and replaces the address, while /C after /A overwrites the address again.
 */
#include "control/switches.h"

#include "control/screens.h"
#include "serial/port_settings.h"
#include "status/status_messages.h"

int16_t no_prompt = 0;

const ComPortEntry com_ports[4] = {
    {1, 4, 0x3F8},
    {2, 3, 0x2F8},
    {3, 4, 0x3E8},
    {4, 3, 0x2E8},
};

// The divisor is 115200 over the bit rate, so 9600 gives 12. The key is the first two digits of
// the rate, enough to tell the five apart.
const BitRateEntry bit_rates[bit_rate_count] = {
    {"96", 9600, 96, 12},  {"19", 19200, 192, 6},   {"38", 38400, 384, 3},
    {"57", 57600, 576, 2}, {"11", 115200, 1152, 1},
};

namespace {

// One past the numbers in com_ports, so it can't be mistaken for a standard port.
const uint8_t custom_port = 5;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int8_t hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
    c = upper(c);
    if (c >= 'A' && c <= 'F') return static_cast<int8_t>(c - 'A' + 10);
    return -1;
}

} // namespace

// Builds the address digit by digit: 3F8 goes 3, 63, 1016. The range test after each digit also
// keeps the 32-bit sum from overflowing on a long argument. An empty value keeps the present
// address but still marks the port as custom, and a refused value changes nothing.
StatusCode parse_base_address(const char* text) {
    if (text[1] != '=') return status_syntax_a;
    const char* value = text + 2;
    uint32_t address = 0;
    for (const char* p = value; *p; p++) {
        int8_t digit = hex_digit_value(*p);
        if (digit < 0) return status_not_hexadecimal;
        address = address * 16 + static_cast<uint32_t>(digit);
        // A truncated address would drive some other I/O port.
        if (address > 0xFFFF) return status_not_hexadecimal;
    }
    if (*value) PortSettings.base_address = static_cast<uint16_t>(address);
    PortSettings.com_port = custom_port;
    return status_carry_on;
}

StatusCode parse_bit_rate(const char* text) {
    if (text[1] != '=') return status_syntax_b;
    const char* value = text + 2;
    for (const BitRateEntry& entry : bit_rates) {
        // An empty value fails on its terminator, so the second character is not read. Later
        // characters are ignored: 19 and 19200 pick the same entry.
        if (value[0] == entry.key[0] && value[1] == entry.key[1]) {
            PortSettings.rate_hundreds = entry.rate_hundreds;
            PortSettings.divisor = entry.divisor;
            return status_carry_on;
        }
    }
    return status_unsupported_bit_rate;
}

StatusCode parse_com_port(const char* text) {
    if (text[1] != '=') return status_syntax_c;
    char first = text[2];
    if (first < '1' || first > '4') return status_unsupported_com_port;
    // The range test above keeps the index within 0 to 3; the digit 2 picks entry 1, with IRQ 3
    // and address 0x2F8.
    const ComPortEntry& entry = com_ports[first - '1'];
    PortSettings.com_port = entry.com_port;
    PortSettings.irq = entry.irq;
    PortSettings.base_address = entry.base_address;
    return status_carry_on;
}

StatusCode parse_irq(const char* text) {
    PortSettings.com_port = custom_port;
    if (text[1] != '=') return status_syntax_i;
    char first = text[2];
    // Only this one character decides.
    if (first == '2' || first == '3' || first == '4' || first == '5' || first == '7') {
        PortSettings.irq = static_cast<uint8_t>(first - '0');
        return status_carry_on;
    }
    return status_unsupported_irq;
}

StatusCode parse_switch(const char* argument) {
    if (argument[0] != '/') return status_unknown_parameter;
    const char* text = argument + 1;
    // A lone slash gives the terminator here and ends in the default case.
    switch (upper(text[0])) {
    case '?':
        return show_usage();
    case 'A':
        return parse_base_address(text);
    case 'B':
        return parse_bit_rate(text);
    case 'C':
        return parse_com_port(text);
    case 'I':
        return parse_irq(text);
    case 'N':
        return show_title_screen(text);
    case 'P':
        no_prompt = 1;
        return status_carry_on;
    case 'Q':
        // This silences the settings question too, since run_download asks it only while verbose
        // is set.
        verbose = 0;
        return status_carry_on;
    default:
        return status_unknown_parameter;
    }
}

void switches_init() {
    no_prompt = 0;
}
