#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>

namespace modem {

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial value 0xFFFF, no final XOR.
constexpr uint16_t crc16_initial = 0xFFFF;

extern const std::array<uint16_t, 256> crc16_table;

// One byte more. Inline, for the modem takes every payload character through it.
inline uint16_t crc16_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ crc16_table[(crc ^ byte) & 0xFF]);
}
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = crc16_initial);

} // namespace modem
