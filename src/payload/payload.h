// The carried firmware: the loader, sent whole, and the modem code, stored as
// pieces because one block holds at most 64 KB. Both are Intel HEX records in
// raw byte form; a cut between pieces may fall inside a record.
#pragma once
#include <stdint.h>

#include "machine_types.h"

struct ImagePiece {
    PayloadLocation start;
    uint16_t length;
};

const uint16_t image_piece_count = 6;

extern const uint8_t LoaderImage[];
extern const uint16_t loader_image_length;

// Not const: a machine may place the pieces at start-up (DOS fills in segments;
// the simulation can point one piece at a damaged copy for fault runs). The
// bytes themselves are read-only.
extern ImagePiece CodeImage[image_piece_count];

// CRC of the whole CodeImage stream, computed when the program is built.
extern const uint16_t expected_crc;
