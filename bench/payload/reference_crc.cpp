/*
 * Computes a reflected CRC-16 over the pieces in order, as if they were one run of bytes, either
 * one byte or eight bytes per step. Both ways start from 0xFFFF, carry the CRC across piece
 * boundaries and return it without a final inversion. They share tables that a constructor fills
 * during static initialisation, so neither may be called from another file's static initialiser.
 */
#include "reference_crc.h"

#include <cstring>

namespace {

struct Tables {
    uint16_t t[8][256];
    Tables() {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t crc = static_cast<uint16_t>(b);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
            }
            t[0][b] = crc;
        }
        for (unsigned b = 0; b < 256; ++b) {
            for (int k = 1; k < 8; ++k) {
                // Entry t[k][b] is the effect of byte b followed by k zero bytes, made by pushing
                // one more zero byte through t[k - 1].
                t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
            }
        }
    }
};

const Tables tables;

inline uint16_t table_step(uint16_t crc, uint8_t b) {
    return static_cast<uint16_t>((crc >> 8) ^ tables.t[0][(crc ^ b) & 0xFF]);
}

} // namespace

uint16_t table_crc(const ImagePiece* pieces, uint16_t count) {
    uint16_t crc = 0xFFFF;
    for (uint16_t p = 0; p < count; ++p) {
        for (uint16_t i = 0; i < pieces[p].length; ++i) {
            crc = table_step(crc, payload_byte(pieces[p].start, i));
        }
    }
    return crc;
}

uint16_t slicing_by_8_crc(const ImagePiece* pieces, uint16_t count) {
    uint16_t crc = 0xFFFF;
    for (uint16_t p = 0; p < count; ++p) {
        const uint8_t* bytes = pieces[p].start;
        size_t left = pieces[p].length;
        for (; left >= 8; left -= 8, bytes += 8) {
            uint32_t low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + 4, 4);
            low ^= crc; // little-endian host: the CRC meets the first two bytes
            // The first byte has seven after it and so uses t[7]; the last uses t[0].
            crc = static_cast<uint16_t>(tables.t[7][low & 0xFF] ^ tables.t[6][(low >> 8) & 0xFF] ^
                                        tables.t[5][(low >> 16) & 0xFF] ^ tables.t[4][low >> 24] ^
                                        tables.t[3][high & 0xFF] ^ tables.t[2][(high >> 8) & 0xFF] ^
                                        tables.t[1][(high >> 16) & 0xFF] ^ tables.t[0][high >> 24]);
        }
        // A piece of 19 bytes takes two steps of eight, then three single ones here.
        for (; left > 0; --left) crc = table_step(crc, *bytes++);
    }
    return crc;
}
