// STATE.COM: prints what a program that drives the hardware itself must leave
// as it found it, one "name value" line each (hexadecimal), so that two
// prints, before and after the program, can be compared line by line. The
// BIOS tick count comes last; it moves on its own.
#include "dos_com.h"

namespace {

const uint8_t vectors[] = {0x08, 0x09, 0x0B, 0x0C, 0x0F, 0x1C, 0x23, 0x24, 0x71};
const uint16_t uart_bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint16_t shift_flags[] = {0x17, 0x18, 0x96}; // in the BIOS data area

const uint16_t master_command = 0x20, master_mask = 0x21, slave_mask = 0xA1;
const uint8_t read_irr = 0x0A, read_isr = 0x0B; // OCW3: which register port 0x20 reads

const uint16_t uart_ier = 1, uart_lcr = 3, uart_mcr = 4;
const uint8_t lcr_dlab = 0x80;

void print_vectors() {
    for (uint8_t number : vectors) {
        FarPointer v = vector_of(number);
        Line()
            .text("vector_")
            .hex(number, 2)
            .text(" ")
            .hex(v.segment, 4)
            .text(":")
            .hex(v.offset, 4)
            .write();
    }
}

void print_pics() {
    interrupts_off();
    uint8_t master = port_in(master_mask), slave = port_in(slave_mask);
    // The read register selection cannot be read back, only told from what it
    // returns: where the two registers differ, the one it matched is selected
    // again; where they agree, either will do, and IRR is the power-on choice.
    uint8_t as_selected = port_in(master_command);
    port_out(master_command, read_isr);
    uint8_t isr = port_in(master_command);
    port_out(master_command, read_irr);
    uint8_t irr = port_in(master_command);
    if (as_selected == isr && as_selected != irr) port_out(master_command, read_isr);
    interrupts_on();
    Line().text("pic_master_mask ").hex(master, 2).write();
    Line().text("pic_slave_mask ").hex(slave, 2).write();
    Line().text("pic_master_isr ").hex(isr, 2).write();
    Line().text("pic_master_irr ").hex(irr, 2).write();
}

void print_uarts() {
    for (uint16_t base : uart_bases) {
        interrupts_off();
        uint8_t lcr = port_in(base + uart_lcr);
        // With the divisor latch open the IER's address reads the divisor.
        if (lcr & lcr_dlab) port_out(base + uart_lcr, lcr & ~lcr_dlab);
        uint8_t ier = port_in(base + uart_ier);
        if (lcr & lcr_dlab) port_out(base + uart_lcr, lcr);
        uint8_t mcr = port_in(base + uart_mcr);
        interrupts_on();
        Line().text("uart_").hex(base, 3).text("_ier ").hex(ier, 2).write();
        Line().text("uart_").hex(base, 3).text("_lcr ").hex(lcr, 2).write();
        Line().text("uart_").hex(base, 3).text("_mcr ").hex(mcr, 2).write();
    }
}

void print_break_setting() {
    uint16_t ax = 0x3300, dx = 0;
    __asm__ volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "memory", "cc");
    Line().text("break ").hex(dx & 0xFF, 2).write();
}

void print_keyboard() {
    Line().text("keyboard_head ").hex(far_word(bios_segment, 0x1A), 4).write();
    Line().text("keyboard_tail ").hex(far_word(bios_segment, 0x1C), 4).write();
    for (uint16_t flags : shift_flags)
        Line().text("shift_").hex(flags, 4).text(" ").hex(far_byte(bios_segment, flags), 2).write();
}

} // namespace

extern "C" uint8_t com_main() {
    print_vectors();
    print_pics();
    print_uarts();
    print_break_setting();
    print_keyboard();
    Line().text("tick ").hex(bios_ticks(), 8).write();
    return 0;
}
