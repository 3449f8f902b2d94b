/*
 * Computes the CRC bit by bit, lowest bit first; empty input returns the start value.
 */
#include "crc16.h"

namespace hex {

uint16_t crc16_mcrf4xx(const std::vector<uint8_t>& bytes, uint16_t crc) {
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
        }
    }
    return crc;
}

} // namespace hex
