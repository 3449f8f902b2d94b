// CRC-16/MCRF4XX by its bitwise definition: the build's own reference, kept
// apart from the program's shortened step so that one checks the other.
#pragma once
#include <cstdint>
#include <vector>

namespace hex {

uint16_t crc16_mcrf4xx(const std::vector<uint8_t>& bytes, uint16_t crc = 0xFFFF);

} // namespace hex
