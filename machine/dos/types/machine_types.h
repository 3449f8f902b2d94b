// The machine-specific types of the 16-bit DOS build.
#pragma once
#include <stdint.h>

// An interrupt routine of the program; entered through an assembly thunk that
// saves the registers and loads DS.
typedef void (*IsrFunction)();

// A real-mode vector: offset and segment, as the vector table holds it.
struct InterruptVector {
    uint16_t offset;
    uint16_t segment;
    InterruptVector() : offset(0), segment(0) {}
    // The thunk that enters one of the program's interrupt routines.
    InterruptVector(IsrFunction routine); // NOLINT: implicit on purpose, like the hosted form
};

inline bool operator==(InterruptVector a, InterruptVector b) {
    return a.offset == b.offset && a.segment == b.segment;
}
inline bool operator!=(InterruptVector a, InterruptVector b) {
    return !(a == b);
}

// A payload piece lives in its own paragraph-aligned far block past the
// program's segment: its location is the block's segment.
typedef uint16_t PayloadLocation;

// The segment of a piece's block, from where the linker put it and where DOS
// loaded the program; CodeImage takes these at start-up.
PayloadLocation payload_segment_of(const uint8_t* block);
#define PAYLOAD_LOCATION_OF(bytes) payload_segment_of(bytes)

// ZEP.EXE always downloads: a run that stops after the identification is a host's alone.
inline bool machine_identify_only() {
    return false;
}

inline uint8_t payload_byte(PayloadLocation segment, uint16_t offset) {
    uint8_t value;
    __asm__ volatile("push %%es\n\t"
                     "mov %1, %%es\n\t"
                     "movb %%es:(%%bx), %0\n\t"
                     "pop %%es"
                     : "=q"(value)
                     : "r"(segment), "b"(offset)
                     : "memory");
    return value;
}
