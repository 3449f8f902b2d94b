// The CRC-16/MCRF4XX step by its definition, one bit at a time: the yardstick
// for the program's shortened step.
#pragma once
#include <cstdint>
#include <vector>

inline uint16_t bitwise_crc_step(uint16_t crc, uint8_t b) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

inline uint16_t bitwise_crc(const std::vector<uint8_t>& bytes, uint16_t crc = 0xFFFF) {
    for (uint8_t b : bytes) crc = bitwise_crc_step(crc, b);
    return crc;
}
