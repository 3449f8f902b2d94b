// What the small .COM test programs share: port and far memory access, the
// vector table and standard output through DOS, and a line of text to print.
#pragma once
#include <stdint.h>

struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline uint8_t port_in(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void port_out(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void interrupts_off() {
    __asm__ volatile("cli" : : : "memory");
}

inline void interrupts_on() {
    __asm__ volatile("sti" : : : "memory");
}

inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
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

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(far_byte(segment, offset) |
                                 far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The BIOS data area.
const uint16_t bios_segment = 0x40;
const uint16_t bios_tick_count = 0x6C;

// The BIOS tick count; read with interrupts off, since the tick changes it.
inline uint32_t bios_ticks() {
    interrupts_off();
    uint32_t ticks = far_word(bios_segment, bios_tick_count) |
                     static_cast<uint32_t>(far_word(bios_segment, bios_tick_count + 2)) << 16;
    interrupts_on();
    return ticks;
}

inline FarPointer vector_of(uint8_t number) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | number);
    FarPointer vector;
    __asm__ volatile("push %%es\n\t"
                     "int $0x21\n\t"
                     "mov %%es, %0\n\t"
                     "pop %%es"
                     : "=r"(vector.segment), "=b"(vector.offset), "+a"(ax)
                     :
                     : "memory");
    return vector;
}

inline void set_vector(uint8_t number, FarPointer vector) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    __asm__ volatile("push %%ds\n\t"
                     "mov %2, %%ds\n\t"
                     "int $0x21\n\t"
                     "pop %%ds"
                     : "+a"(ax)
                     : "d"(vector.offset), "r"(vector.segment)
                     : "memory");
}

// A near routine of this program as a vector (CS is the program's one segment).
inline FarPointer vector_to(void (*routine)()) {
    uint16_t segment;
    __asm__("mov %%cs, %0" : "=r"(segment));
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine)), segment};
}

// One line of standard output, built up and written with its CR LF.
class Line {
  public:
    Line() : length_(0) {} // user-provided: Line() is then not zero-filled first
    Line& text(const char* s) {
        while (*s && length_ < capacity) bytes_[length_++] = *s++;
        return *this;
    }
    Line& hex(uint32_t value, uint8_t digits) {
        while (digits--) put("0123456789ABCDEF"[(value >> (4 * digits)) & 0xF]);
        return *this;
    }
    Line& decimal(uint32_t value) {
        char digits[10];
        uint8_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (count) put(digits[--count]);
        return *this;
    }
    void write() {
        put('\r');
        put('\n');
        uint16_t ax = 0x4000;
        __asm__ volatile("int $0x21"
                         : "+a"(ax)
                         : "b"(1), "c"(length_),
                           "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes_)))
                         : "memory", "cc");
        length_ = 0;
    }

  private:
    void put(char c) {
        if (length_ < capacity + 2) bytes_[length_++] = c;
    }
    static const uint16_t capacity = 78;
    char bytes_[capacity + 2];
    uint16_t length_;
};
