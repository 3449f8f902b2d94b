// The machine-specific types the core is written against, for the hosted
// machines (the virtual PC and Linux, which runs the virtual PC's devices).
#pragma once
#include <stdint.h>

// An interrupt routine of the program, entered as the interrupt itself.
typedef void (*IsrFunction)();

// A vector of the interrupt vector table. On the hosted machines a vector is
// the routine itself: the machine's own handlers are functions too.
typedef IsrFunction InterruptVector;

// Where the bytes of one payload piece live: plain read-only memory here.
typedef const uint8_t* PayloadLocation;

// Whether the host asked for a run that stops after the modem's identification
// (--identify): the modem is refused whatever it says, so that it never erases.
bool machine_identify_only();

inline uint8_t payload_byte(PayloadLocation start, uint16_t offset) {
    return start[offset];
}
