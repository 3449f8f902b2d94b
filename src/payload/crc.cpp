#include "payload/crc.h"

#include "payload/payload.h"

uint16_t crc_accumulator = 0xFFFF;

void crc_init() {
    crc_accumulator = 0xFFFF;
}

// The reflected CCITT step (polynomial 0x8408) as a few shifts and XORs on the
// one 16-bit value: no table to carry, no loop over the eight bits.
void crc_update(uint8_t b) {
    uint16_t c = crc_accumulator;
    uint16_t t = static_cast<uint8_t>(b ^ (c & 0xFF));
    c = static_cast<uint16_t>((c & 0xFF00) | t);
    c = static_cast<uint16_t>(c ^ (t << 4));
    c = static_cast<uint16_t>((c << 8) | (c >> 8));
    c = static_cast<uint16_t>(c ^ (t << 3));
    c = static_cast<uint16_t>(c ^ ((t & 0x0F) << 7));
    c = static_cast<uint16_t>(c ^ (t & 0x0F));
    crc_accumulator = c;
}

uint16_t check_image() {
    for (uint16_t p = 0; p < image_piece_count; ++p) {
        const ImagePiece& piece = CodeImage[p];
        for (uint16_t offset = 0; offset < piece.length; ++offset) {
            crc_update(payload_byte(piece.start, offset));
        }
    }
    return crc_accumulator;
}
