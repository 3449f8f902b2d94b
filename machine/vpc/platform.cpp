// The platform operations of hardware.h, console.h and dos.h on the bound virtual PC.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "vpc/machine.h"

namespace {

// A machine must be bound before any operation below runs. Without one there are no diagnostics to
// take a fault, so the process aborts and callers need no null check.
vpc::Machine& pc() {
    vpc::Machine* machine = vpc::Machine::bound();
    if (!machine) {
        std::fprintf(stderr, "vpc: a platform operation with no machine bound\n");
        std::abort();
    }
    return *machine;
}

std::string not_modelled_bios_data(uint16_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "BIOS data byte 0040:%04X is not modelled", offset);
    return text;
}

// Charges console output to the virtual clock: at the default 100 ns, 80 characters take 8000 ns.
// The cost is widened to 64 bits before the multiplication, so a long text cannot wrap it at 32.
void console_cost(size_t characters) {
    pc().clock().advance(static_cast<uint64_t>(pc().config().console_char_cost_ns) * characters);
}

} // namespace

bool machine_identify_only() {
    return pc().config().identify_only;
}

uint8_t io_read(uint16_t port) {
    return pc().cpu().io_read(port);
}
void io_write(uint16_t port, uint8_t value) {
    pc().cpu().io_write(port, value);
}
InterruptVector vector_get(uint8_t number) {
    return pc().cpu().vector_get(number);
}
void vector_set(uint8_t number, InterruptVector handler) {
    pc().cpu().vector_set(number, handler);
}
bool interrupts_off() {
    return pc().cpu().interrupts_off();
}
void interrupts_on() {
    pc().cpu().interrupts_on();
}
void interrupts_restore(bool were_on) {
    pc().cpu().interrupts_restore(were_on);
}
// The BIOS data area is memory: its keyboard bytes are modelled, any other is a fault.
uint8_t bios_data_read(uint16_t offset) {
    // Starts at 0 so the result is defined even if data_read() refuses the offset without setting
    // it and fault() returns.
    uint8_t value = 0;
    if (!pc().keyboard().data_read(offset, value))
        pc().diagnostics().fault(not_modelled_bios_data(offset));
    return value;
}
void bios_data_write(uint16_t offset, uint8_t value) {
    if (!pc().keyboard().data_write(offset, value))
        pc().diagnostics().fault(not_modelled_bios_data(offset));
}
void chain_interrupt(InterruptVector handler) {
    pc().cpu().chain_interrupt(handler);
}
void cpu_idle() {
    pc().cpu().cpu_idle();
}
bool has_second_pic() {
    return pc().has_second_pic();
}

// Costs as much as one character, however many cells are blanked.
void console_clear() {
    pc().screen().clear();
    console_cost(1);
}
// Both coordinates count from 1, and Screen ignores one that is out of range. Like the attribute
// and cursor shape calls, this adds no console cost.
void console_goto(uint8_t column, uint8_t row) {
    pc().screen().go_to(column, row);
}
void console_set_attribute(uint8_t attribute) {
    pc().screen().set_attribute(attribute);
}
void console_set_background(uint8_t colour) {
    pc().screen().set_background(colour);
}
// The text must end in a zero byte. The clock advances once, after the last character is drawn,
// and control characters such as a newline are charged like any other; an empty string adds no
// time.
void console_write(const char* text) {
    size_t n = 0;
    for (; text[n]; n++) pc().screen().write_char(text[n]);
    console_cost(n);
}
void console_write_char(char c) {
    pc().screen().write_char(c);
    console_cost(1);
}
// The hidden shape has bit 0x2000 set, which is what Screen::cursor_visible() tests; the cursor's
// position is kept.
void console_cursor_hidden() {
    pc().screen().set_cursor_shape(vpc::Screen::hidden_cursor);
}
void console_cursor_normal() {
    pc().screen().set_cursor_shape(vpc::Screen::normal_cursor);
}
// Affects only the attribute for later output: the cells and the cursor stay as they are.
void console_previous_mode() {
    pc().screen().previous_mode();
}

bool dos_break_checking() {
    return pc().dos().break_checking();
}
void dos_set_break_checking(bool on) {
    pc().dos().set_break_checking(on);
}
void dos_install_break_handler(int (*handler)()) {
    pc().dos().install_break_handler(handler);
}
InterruptVector dos_critical_error_vector(uint8_t (*handler)()) {
    return pc().dos().critical_error_vector(handler);
}
bool dos_key_available() {
    return pc().dos().key_available();
}
uint8_t dos_read_key() {
    return pc().dos().read_key();
}
// No console_cost() is added here, nor in the other DOS calls: they pass straight to the machine's
// DOS.
void dos_direct_output(uint8_t c) {
    pc().dos().direct_output(c);
}
void dos_write_stdout(const char* bytes, uint16_t length) {
    pc().dos().write_stdout(bytes, length);
}
int16_t dos_open_read(const char* name) {
    return pc().dos().open_read(name);
}
int16_t dos_read(int16_t handle, uint8_t* buffer, uint16_t length) {
    return pc().dos().read(handle, buffer, length);
}
void dos_close(int16_t handle) {
    pc().dos().close(handle);
}
