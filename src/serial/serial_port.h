// Interrupt-driven driver for the 8250-family UART that reaches the modem.
#pragma once
#include <stdint.h>

#include "machine_types.h"
#include "serial/fine_clock.h"

const uint16_t transmit_ring_size = 8192;
const uint16_t receive_ring_size = 2048;

// Bytes between the interrupt routine and the program. A position wraps by masking, so the
// size is a power of two; one place stays free, so that a full ring differs from an empty one.
template <uint16_t size> struct ByteRing {
    static_assert(size != 0 && (size & (size - 1)) == 0, "a ring's size is a power of two");
    volatile uint8_t bytes[size];
    volatile uint16_t write_position;
    volatile uint16_t read_position;

    static uint16_t after(uint16_t position) { return (position + 1) & (size - 1); }
};

extern ByteRing<transmit_ring_size> transmit_ring;
extern ByteRing<receive_ring_size> receive_ring;
// A byte is in the UART: the THR-empty interrupt sends the next, so no one else may.
extern volatile uint8_t tx_busy;
// The transmitter has taken every byte it was given, since tx_emptied_at: the moment the last
// one went into the shift register (a THR-empty interrupt found the ring empty).
extern volatile uint8_t tx_emptied;
extern volatile FineTime tx_emptied_at;
// The modem sent XOFF: nothing more is handed to the UART until its XON.
extern volatile uint8_t remote_stopped;
// Bit 0: XON and XOFF from the modem are flow control (from the first payload on, but not
// in the second handshake).
extern volatile uint8_t honour_xon_xoff;
extern InterruptVector saved_serial_vector;

// Bytes dropped because their ring was full; no queued byte is ever overwritten.
extern volatile uint16_t transmit_overflows;
extern volatile uint16_t receive_overflows;

void port_open();
void port_close();
void set_divisor();
void serial_isr();
void serial_tick(); // from the tick hook: serves a cause whose interrupt never came

int16_t send_byte(uint8_t b);  // -1: at most 10 wait, kicked; 0: more wait, queued only
int16_t read_byte(uint8_t& b); // -1 with b set, or 0 at once
bool tx_put(uint8_t b);        // true when more than 10 bytes now wait
void tx_kick();
// The modem restarted: a stop it sent before no longer holds the transmit side.
void tx_release();
bool rx_get(uint8_t& b); // false when nothing waits
uint16_t tx_pending();
// True, with the moment, when the transmitter has emptied since the last byte was handed to it.
bool tx_emptied_since_last_byte(FineTime& at);
// True when nothing had arrived (the receive ring empty, no byte in the UART) at a moment at
// least `clocks` of the fine clock after `from`: whatever comes from here on came later.
bool quiet_for(FineTime from, int32_t clocks);

void serial_state_init();
