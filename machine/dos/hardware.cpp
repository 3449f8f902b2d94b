// The platform operations on the real machine: ports, the vector table
// through DOS, the interrupt flag, and the interrupt entry thunks.
#include "platform/hardware.h"

#include "dos_machine.h"
#include "libc/text_output.h"

extern "C" {
void (*isr_routines[6])() = {};
uint16_t isr_stack_next = 0;
uint16_t routine_result = 0;
}

uint16_t code_segment() {
    uint16_t segment;
    __asm__("mov %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t near_offset(const void* address) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

uint16_t near_offset_of_code(void (*routine)()) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine));
}

namespace {

void (*const isr_entries[isr_slot_count])() = {isr_entry_0, isr_entry_1, isr_entry_2, isr_entry_3};

// The entry thunk that calls this routine, taking a free slot the first time.
uint16_t entry_for(IsrFunction routine) {
    for (uint8_t slot = 0; slot < isr_slot_count; slot++) {
        if (isr_routines[slot] == routine || !isr_routines[slot]) {
            isr_routines[slot] = routine;
            return near_offset_of_code(isr_entries[slot]);
        }
    }
    out_line("ZEP: more interrupt routines than entry thunks");
    dos_exit(255);
}

} // namespace

InterruptVector::InterruptVector(IsrFunction routine)
    : offset(entry_for(routine)), segment(code_segment()) {}

uint8_t io_read(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void io_write(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

InterruptVector vector_get(uint8_t number) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | number);
    uint16_t segment, offset;
    __asm__ volatile("push %%es\n\t"
                     "int $0x21\n\t"
                     "mov %%es, %0\n\t"
                     "pop %%es"
                     : "=r"(segment), "=b"(offset), "+a"(ax)
                     :
                     : "memory");
    InterruptVector vector;
    vector.offset = offset;
    vector.segment = segment;
    return vector;
}

void vector_set(uint8_t number, InterruptVector handler) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    __asm__ volatile("push %%ds\n\t"
                     "mov %2, %%ds\n\t"
                     "int $0x21\n\t"
                     "pop %%ds"
                     : "+a"(ax)
                     : "d"(handler.offset), "r"(handler.segment)
                     : "memory");
}

bool interrupts_off() {
    uint16_t flags;
    __asm__ volatile("pushfw\n\t"
                     "popw %0\n\t"
                     "cli"
                     : "=r"(flags)
                     :
                     : "memory");
    return (flags & 0x0200) != 0;
}

void interrupts_on() {
    __asm__ volatile("sti" : : : "memory");
}

void interrupts_restore(bool were_on) {
    if (were_on)
        interrupts_on();
    else
        __asm__ volatile("cli" : : : "memory");
}

namespace {
const uint16_t bios_data_segment = 0x40;
} // namespace

uint8_t bios_data_read(uint16_t offset) {
    return payload_byte(bios_data_segment, offset);
}

void bios_data_write(uint16_t offset, uint8_t value) {
    __asm__ volatile("push %%es\n\t"
                     "mov %1, %%es\n\t"
                     "movb %0, %%es:(%%bx)\n\t"
                     "pop %%es"
                     :
                     : "q"(value), "r"(bios_data_segment), "b"(offset)
                     : "memory");
}

// As the interrupt itself would: flags, then a far call; the handler's iret
// comes back to the label.
void chain_interrupt(InterruptVector handler) {
    __asm__ volatile("pushal\n\t"
                     "push %%ds\n\t"
                     "push %%es\n\t"
                     "pushfw\n\t"
                     "pushw %%cs\n\t"
                     "pushw $1f\n\t"
                     "pushw %0\n\t"
                     "pushw %1\n\t"
                     "lretw\n"
                     "1:\n\t"
                     "pop %%es\n\t"
                     "pop %%ds\n\t"
                     "popal"
                     :
                     : "r"(handler.segment), "r"(handler.offset)
                     : "memory", "cc");
}

// The BIOS's system configuration (int 15h, C0h) says whether a second 8259 is
// there (feature byte 1, bit 6); a BIOS without it is asked for its model byte,
// FCh being the AT.
bool has_second_pic() {
    uint16_t ax = 0xC000, segment = 0, offset = 0;
    bool failed;
    __asm__ volatile("push %%es\n\t"
                     "int $0x15\n\t"
                     "mov %%es, %1\n\t"
                     "pop %%es"
                     : "+a"(ax), "=r"(segment), "=b"(offset), "=@ccc"(failed)
                     :
                     : "memory");
    if (!failed && (ax >> 8) == 0) return (payload_byte(segment, offset + 5) & 0x40) != 0;
    return payload_byte(0xF000, 0xFFFE) == 0xFC;
}

// A busy wait simply spins: a halt could sleep through the event it waits for
// until the next tick.
void cpu_idle() {}
