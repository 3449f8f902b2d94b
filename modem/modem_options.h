#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "modem/fault.h"
#include "modem/wake_matcher.h"
#include "modem_expected_images.h"

namespace modem {

// Everything about the simulated modem that a run may set. Times are in the unit the name
// says; the defaults are a modem that downloads cleanly.
struct ModemOptions {
    uint8_t wake_sequence[wake_sequence_length] = {ZEP_WAKE_SEQUENCE_BYTES};
    uint16_t loader_guard = ZEP_LOADER_PHASE_GUARD;
    uint16_t code_guard = ZEP_CODE_PHASE_GUARD;

    uint8_t country = 4;
    uint8_t platform = 13;
    uint8_t reserved = 0;
    uint8_t spare = 0;
    uint8_t wake_reply = 0x3F;

    uint32_t wake_reply_ms = 5;
    uint32_t probe_answer_ms = 160; // the program drains for up to two ticks first
    uint32_t ident_gap_ms = 20;
    uint32_t erase_start_ms = 5;
    uint32_t erase_ms = 900;

    uint32_t buffer = 512;
    uint32_t high_water = 448;
    uint32_t low_water = 128;
    uint32_t write_us = 25;
    uint32_t page_bytes = 256;
    uint32_t page_ms = 40;
    bool flow = true; // false: writes take no time, so no XOFF is ever needed

    uint32_t gap_ms = 2000;
    uint32_t verdict_ms = 200;
    // Verdict 20 only for a stream with this CRC: by default the images it expects.
    bool has_loader_crc = true;
    uint16_t loader_crc = expected_loader_crc;
    bool has_code_crc = true;
    uint16_t code_crc = expected_code_crc;
    uint32_t reset_ms = 600;

    bool echo = true;
    uint32_t reply_ms = 20;

    std::vector<Fault> faults; // each `fault=` adds one; all of them apply
};

// Reads `key=value,key=value,...`; an empty text leaves the defaults. On failure returns
// false with a one-line reason in `error`; `out` may then be partly changed.
bool parse_modem_options(const std::string& text, ModemOptions& out, std::string& error);

// True when the options let the modem answer 20 to a stream that is not the image it expects
// (a CRC of none or another value, a forced 20): a lying modem. A success after such a run says
// nothing about the program, once the modem had each stream's end and answered after it
// (modem/earned_success.h).
bool verdict_may_lie(const ModemOptions& options);

// Every key with its default and meaning, and every fault with its arguments, for --help.
std::string describe_options();

} // namespace modem
