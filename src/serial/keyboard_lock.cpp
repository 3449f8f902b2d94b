#include "serial/keyboard_lock.h"

#include "platform/hardware.h"

namespace {
const uint8_t keyboard_vector = 0x09;
const uint16_t keyboard_status_port = 0x64;
const uint16_t keyboard_data_port = 0x60;
const uint8_t output_buffer_full = 0x01;
const uint16_t pic_command_port = 0x20;
const uint8_t end_of_interrupt = 0x20;

// The BIOS's record of the modifier keys held down, in its data area: a release that the lock
// took would leave the key held there until it is pressed again.
struct HeldKeys {
    uint16_t offset;
    uint8_t bits;
};
const HeldKeys held_keys[] = {
    {0x17, 0x0F}, // right Shift, left Shift, Ctrl, Alt
    {0x18, 0x0F}, // left Ctrl, left Alt, SysReq, and the pause it holds
    {0x96, 0x0C}, // right Ctrl, right Alt
};

void release_held_keys() {
    for (const HeldKeys& held : held_keys)
        bios_data_write(held.offset,
                        static_cast<uint8_t>(bios_data_read(held.offset) & ~held.bits));
}
} // namespace

InterruptVector saved_keyboard_vector = InterruptVector();

void keyboard_lock() {
    bool were_on = interrupts_off();
    saved_keyboard_vector = vector_get(keyboard_vector);
    vector_set(keyboard_vector, keyboard_isr);
    interrupts_restore(were_on);
}

void keyboard_unlock() {
    bool were_on = interrupts_off();
    vector_set(keyboard_vector, saved_keyboard_vector);
    release_held_keys();
    interrupts_restore(were_on);
}

void keyboard_isr() {
    if (io_read(keyboard_status_port) & output_buffer_full) (void)io_read(keyboard_data_port);
    io_write(pic_command_port, end_of_interrupt);
}

void keyboard_lock_init() {
    saved_keyboard_vector = InterruptVector();
}
