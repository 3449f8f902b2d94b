// What the DOS machine's files share: the program's segment, the PSP and the
// interrupt entry thunks written in assembly.
#pragma once
#include <stdint.h>

#include "machine_types.h"

extern "C" {
// Set by the entry code before anything else runs.
extern uint16_t dos_psp_segment;

// The routine each entry thunk calls: slots 0 to 3 for interrupt routines,
// slot 4 for the Ctrl-Break handler, slot 5 for the critical-error handler.
extern void (*isr_routines[6])();
// Where an entry thunk that arrives on a foreign stack sets its stack pointer.
extern uint16_t isr_stack_next;
extern uint16_t routine_result; // what the break and critical-error routines return

void isr_entry_0();
void isr_entry_1();
void isr_entry_2();
void isr_entry_3();
void break_entry();
void critical_error_entry();
}

const uint8_t isr_slot_count = 4;
const uint8_t break_slot = 4;
const uint8_t critical_error_slot = 5;

uint16_t code_segment();
// The near offset of a routine or of data in the program's segment.
uint16_t near_offset(const void* address);
uint16_t near_offset_of_code(void (*routine)());

[[noreturn]] void dos_exit(uint8_t code);
