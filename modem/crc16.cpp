/*
 * Folds bytes into a 16-bit CRC through a table computed at compile time.
 */
#include "modem/crc16.h"

namespace modem {
namespace {

constexpr std::array<uint16_t, 256> make_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : c >> 1;
        // Entry 1 comes out as 0x1189.
        table[i] = c;
    }
    return table;
}

} // namespace

constexpr std::array<uint16_t, 256> crc16_table = make_table();

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    // An empty buffer returns crc unchanged; an earlier result passed as crc continues that sum.
    for (size_t i = 0; i < size; ++i) crc = crc16_update(crc, data[i]);
    return crc;
}

} // namespace modem
