// What the line carried, and how many BIOS ticks passed, in a stretch of a traced run.
#pragma once
#include <stdint.h>

#include <vector>

#include "vpc/machine.h"

namespace handshake_test {

constexpr uint64_t ms(uint64_t value) {
    return value * 1'000'000ULL;
}

struct WireChar {
    uint8_t byte;
    uint32_t bit_rate;
    uint64_t start_ns;
    uint64_t end_ns;
};

// Characters one way (line_to_peer: from the PC; line_to_pc: to it) that begin in [from, to).
inline std::vector<WireChar> chars_on_line(const vpc::Machine& machine, vpc::TraceKind way,
                                           uint64_t from_ns = 0, uint64_t to_ns = UINT64_MAX) {
    std::vector<WireChar> chars;
    for (const vpc::TraceEntry& e : machine.trace())
        if (e.kind == way && e.start_ns >= from_ns && e.start_ns < to_ns)
            chars.push_back({e.value, e.bit_rate, e.start_ns, e.end_ns});
    return chars;
}

inline std::vector<uint8_t> bytes_of(const std::vector<WireChar>& chars, size_t skip = 0) {
    std::vector<uint8_t> bytes;
    for (size_t i = skip; i < chars.size(); i++) bytes.push_back(chars[i].byte);
    return bytes;
}

// Timer ticks (IRQ 0 taken) after from_ns, up to and including to_ns.
inline uint32_t ticks_between(const vpc::Machine& machine, uint64_t from_ns, uint64_t to_ns) {
    uint32_t ticks = 0;
    for (const vpc::TraceEntry& e : machine.trace())
        if (e.kind == vpc::TraceKind::interrupt && e.number == 0 && e.time_ns > from_ns &&
            e.time_ns <= to_ns)
            ticks++;
    return ticks;
}

} // namespace handshake_test
