// Sending the loader and the modem code, with the modem's verdicts.
#pragma once
#include <stdint.h>

const uint16_t progress_step = 6480; // CodeImage bytes per block of the bar
const uint8_t progress_positions = 50;

// What the send loops return: payload_queued when every byte was queued,
// zero_while_draining when the modem's 0 ended the loop early (the verdict wait
// follows all the same), else the status that ended the sending.
const uint16_t payload_queued = 0;
const uint16_t zero_while_draining = 0x100;
uint16_t send_loader_image();
uint16_t send_code_image();

int16_t transmit_loader();
int16_t wait_for_reset();
int16_t transmit_code();
