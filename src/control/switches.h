// Command-line switches: the program's only settings.
#pragma once
#include <stdint.h>

#include "status/run_state.h"

extern int16_t no_prompt; // /P: skip the confirmation

struct ComPortEntry {
    uint8_t com_port;
    uint8_t irq;
    uint16_t base_address;
};
extern const ComPortEntry com_ports[4];

struct BitRateEntry {
    const char* key;
    uint32_t bit_rate;
    uint16_t rate_hundreds;
    uint8_t divisor;
};
const uint8_t bit_rate_count = 5;
extern const BitRateEntry bit_rates[bit_rate_count];

StatusCode parse_switch(const char* argument);
// Each takes the argument from the switch letter on.
StatusCode parse_base_address(const char* text);
StatusCode parse_bit_rate(const char* text);
StatusCode parse_com_port(const char* text);
StatusCode parse_irq(const char* text);

void switches_init();
