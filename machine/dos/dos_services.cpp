// The DOS services of dos.h, each one int 21h call.
#include "platform/dos.h"

#include "dos_machine.h"
#include "platform/hardware.h"

namespace {

// AH = function; the other registers as the function wants them. Returns AX,
// and the carry flag, DOS's error sign, in failed.
uint16_t dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, bool& failed) {
    __asm__ volatile("int $0x21"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed)
                     :
                     : "memory");
    return ax;
}

uint16_t dos_call(uint16_t ax, uint16_t dx = 0) {
    bool failed;
    return dos_call(ax, 0, 0, dx, failed);
}

} // namespace

// DL says the setting.
bool dos_break_checking() {
    uint16_t dx = 0;
    __asm__ volatile("int $0x21" : "+d"(dx) : "a"(uint16_t{0x3300}) : "memory");
    return (dx & 0xFF) != 0;
}

void dos_set_break_checking(bool on) {
    (void)dos_call(0x3301, on ? 1 : 0);
}

void dos_install_break_handler(int (*handler)()) {
    isr_routines[break_slot] = reinterpret_cast<void (*)()>(handler);
    InterruptVector vector;
    vector.offset = near_offset_of_code(break_entry);
    vector.segment = code_segment();
    bool were_on = interrupts_off();
    vector_set(0x23, vector); // DOS puts its own back when the program ends
    interrupts_restore(were_on);
}

InterruptVector dos_critical_error_vector(uint8_t (*handler)()) {
    isr_routines[critical_error_slot] = reinterpret_cast<void (*)()>(handler);
    InterruptVector vector;
    vector.offset = near_offset_of_code(critical_error_entry);
    vector.segment = code_segment();
    return vector;
}

// Function 0Bh and 07h read standard input, so a key file given with "<"
// answers the questions too.
bool dos_key_available() {
    return (dos_call(0x0B00) & 0xFF) != 0;
}

uint8_t dos_read_key() {
    return static_cast<uint8_t>(dos_call(0x0700));
}

void dos_direct_output(uint8_t c) {
    // DL = FFh asks function 06h for input instead.
    if (c == 0xFF) {
        char byte = static_cast<char>(c);
        dos_write_stdout(&byte, 1);
        return;
    }
    (void)dos_call(0x0600, c);
}

void dos_write_stdout(const char* bytes, uint16_t length) {
    bool failed;
    (void)dos_call(0x4000, 1, length, near_offset(bytes), failed);
}

int16_t dos_open_read(const char* name) {
    bool failed;
    uint16_t handle = dos_call(0x3D00, 0, 0, near_offset(name), failed);
    return failed ? -1 : static_cast<int16_t>(handle);
}

int16_t dos_read(int16_t handle, uint8_t* buffer, uint16_t length) {
    bool failed;
    uint16_t count =
        dos_call(0x3F00, static_cast<uint16_t>(handle), length, near_offset(buffer), failed);
    return failed ? -1 : static_cast<int16_t>(count);
}

void dos_close(int16_t handle) {
    bool failed;
    (void)dos_call(0x3E00, static_cast<uint16_t>(handle), 0, 0, failed);
}

void dos_exit(uint8_t code) {
    __asm__ volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}
