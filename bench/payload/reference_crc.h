// The same CRC-16/MCRF4XX computed the usual fast ways, as yardsticks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "payload/payload.h"

// One 256-entry table, one lookup per byte.
uint16_t table_crc(const ImagePiece* pieces, uint16_t count);

// Eight 256-entry tables, eight bytes per step.
uint16_t slicing_by_8_crc(const ImagePiece* pieces, uint16_t count);
