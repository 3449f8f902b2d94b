#include "serial/keyboard_lock.h"

#include "platform/hardware.h"

namespace {
const uint8_t keyboard_vector = 0x09;
const uint16_t keyboard_status_port = 0x64;
const uint16_t keyboard_data_port = 0x60;
const uint8_t output_buffer_full = 0x01;
const uint16_t pic_command_port = 0x20;
const uint8_t end_of_interrupt = 0x20;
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
    interrupts_restore(were_on);
}

void keyboard_isr() {
    if (io_read(keyboard_status_port) & output_buffer_full) (void)io_read(keyboard_data_port);
    io_write(pic_command_port, end_of_interrupt);
}

void keyboard_lock_init() {
    saved_keyboard_vector = InterruptVector();
}
