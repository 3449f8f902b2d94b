// One Intel HEX record written out, its checksum made to hold: for the generator of the
// payload's HEX files and for the tests that feed the build step records of their own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string hex_record_text(uint8_t type, uint16_t address,
                                   const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}
