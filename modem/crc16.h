#pragma once
#include <stddef.h>
#include <stdint.h>

namespace modem {

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial value 0xFFFF, no final XOR.
constexpr uint16_t crc16_initial = 0xFFFF;

uint16_t crc16_update(uint16_t crc, uint8_t byte);
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = crc16_initial);

} // namespace modem
