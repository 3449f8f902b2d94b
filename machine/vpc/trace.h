// What a run did, for tests to assert on; recorded only while tracing is on.
#pragma once
#include <stdint.h>

#include "machine_types.h"

namespace vpc {

enum class TraceKind : uint8_t {
    port_read,    // by the program: port, value
    port_write,   // by the program: port, value
    vector_set,   // number, handler, previous
    interrupt,    // number: the IRQ taken
    spurious,     // an acknowledge that found no request: IRQ 7's vector, nothing in service
    line_to_peer, // value, bit_rate, start_ns, end_ns
    line_to_pc,   // value as received, bit_rate of the sender, start_ns, end_ns
    overrun,      // port: the UART's base
};

struct TraceEntry {
    TraceKind kind;
    uint64_t time_ns;
    uint16_t port;
    uint8_t value;
    uint8_t number;
    uint32_t bit_rate;
    uint64_t start_ns;
    uint64_t end_ns;
    InterruptVector handler;
    InterruptVector previous;
};

} // namespace vpc
