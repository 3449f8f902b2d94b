/*
 * Formats one trace entry as text for reading, picking the fields that its kind fills; the start
 * and end times of a line character are left out.
 */
#include "vpc/trace_text.h"

#include <cstdio>

namespace vpc {

std::string trace_line(const TraceEntry& e) {
    char line[160];
    // Six decimals of a second show whole microseconds: 1500000 ns prints as 0.001500, and
    // anything finer is rounded.
    double t = static_cast<double>(e.time_ns) / 1e9;
    // Each kind needs a case of its own, since nothing else fills the buffer before it is
    // returned.
    switch (e.kind) {
    case TraceKind::port_read:
        snprintf(line, sizeof line, "%12.6f in   %03X -> %02X", t, e.port, e.value);
        break;
    case TraceKind::port_write:
        snprintf(line, sizeof line, "%12.6f out  %03X <- %02X", t, e.port, e.value);
        break;
    case TraceKind::vector_set:
        snprintf(line, sizeof line, "%12.6f vector %02X set", t, e.number);
        break;
    case TraceKind::interrupt:
        snprintf(line, sizeof line, "%12.6f irq %u", t, e.number);
        break;
    case TraceKind::spurious:
        snprintf(line, sizeof line, "%12.6f irq 7 spurious", t);
        break;
    case TraceKind::line_to_peer:
        snprintf(line, sizeof line, "%12.6f line pc->modem %02X at %u bit/s", t, e.value,
                 e.bit_rate);
        break;
    case TraceKind::line_to_pc:
        snprintf(line, sizeof line, "%12.6f line modem->pc %02X at %u bit/s", t, e.value,
                 e.bit_rate);
        break;
    case TraceKind::overrun:
        snprintf(line, sizeof line, "%12.6f overrun at UART %03X", t, e.port);
        break;
    }
    return line;
}

} // namespace vpc
