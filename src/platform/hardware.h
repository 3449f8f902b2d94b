// The platform operations: the only way the program reaches the machine.
// Every call is an interrupt window on machines that simulate the hardware.
#pragma once
#include <stdint.h>

#include "machine_types.h"

uint8_t io_read(uint16_t port);
void io_write(uint16_t port, uint8_t value);

InterruptVector vector_get(uint8_t number);
void vector_set(uint8_t number, InterruptVector handler);

// Returns whether interrupts were enabled.
bool interrupts_off();
void interrupts_on();
void interrupts_restore(bool were_on);

// A byte of the BIOS data area (segment 40h), by its offset: the keyboard's shift flags.
// Plain memory: no interrupt window.
uint8_t bios_data_read(uint16_t offset);
void bios_data_write(uint16_t offset, uint8_t value);

// Invokes a saved handler as the interrupt itself would, and comes back.
void chain_interrupt(InterruptVector handler);

// Called once on every turn of every busy-wait loop.
void cpu_idle();

// An AT: a second 8259 hangs on the master's IRQ 2, and a card on the bus's IRQ 2
// line arrives there as IRQ 9 (the BIOS hands it on to the IRQ 2 vector).
bool has_second_pic();
