// CRC-16/MCRF4XX of the carried modem code, checked at every start.
#pragma once
#include <stdint.h>

extern uint16_t crc_accumulator;

// Folds one byte into crc_accumulator.
void crc_update(uint8_t b);

// Feeds every byte of the CodeImage, pieces in table order, to crc_update and
// returns crc_accumulator. It does not reset the accumulator first.
uint16_t check_image();

// Puts crc_accumulator back to its program-start value.
void crc_init();
