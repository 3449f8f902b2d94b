// Sending the loader and the modem code, with the modem's verdicts.
#pragma once
#include <stdint.h>

const uint16_t progress_step = 6480; // CodeImage bytes per block of the bar
const uint8_t progress_positions = 50;

// 0 when every byte was queued, else the status that ended the sending.
uint16_t send_loader_image();
uint16_t send_code_image();

int16_t transmit_loader();
int16_t wait_for_reset();
int16_t transmit_code();
