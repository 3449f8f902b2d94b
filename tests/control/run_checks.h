// Checks on a whole run: what it printed, when it first touched the hardware,
// and that the resources came back as they were.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_run.h"
#include "vpc/trace.h"
#include "vpc_driver.h"

// DOS's critical-error vector, hooked for the whole run, however it ends.
const uint8_t critical_error_vector = 0x24;

// The machine's hardware: ports, and the vectors of its interrupts.
inline bool by_the_program(const vpc::TraceEntry& e) {
    return e.kind == vpc::TraceKind::port_read || e.kind == vpc::TraceKind::port_write ||
           (e.kind == vpc::TraceKind::vector_set && e.number != critical_error_vector);
}

inline size_t program_hardware_accesses(const std::vector<vpc::TraceEntry>& trace) {
    size_t count = 0;
    for (const vpc::TraceEntry& e : trace) count += by_the_program(e) ? 1 : 0;
    return count;
}

inline bool is_uart_port(const vpc::TraceEntry& e, uint16_t base) {
    return (e.kind == vpc::TraceKind::port_read || e.kind == vpc::TraceKind::port_write) &&
           e.port >= base && e.port < base + 8;
}

inline std::vector<const vpc::TraceEntry*> vector_swaps(const std::vector<vpc::TraceEntry>& trace,
                                                        bool with_critical_error = false) {
    std::vector<const vpc::TraceEntry*> swaps;
    for (const vpc::TraceEntry& e : trace)
        if (e.kind == vpc::TraceKind::vector_set &&
            (with_critical_error || e.number != critical_error_vector))
            swaps.push_back(&e);
    return swaps;
}

// Records when standard output first holds `text` (UINT64_MAX until then).
struct OutputClock {
    uint64_t at_ns = UINT64_MAX;
    void arm(vpc::Machine& machine, const std::string& text) {
        if (text.empty()) {
            at_ns = 0;
            return;
        }
        expect(machine, text, [this, &machine] { at_ns = machine.now_ns(); });
    }
};

// The critical-error vector is taken before anything and given back after everything. Of the
// hardware, the keyboard is taken first and given back last; the serial port and the tick
// hook only between the two, and nothing of it before `from_ns`.
inline void expect_hooks_in_order(const sim::SimResult& result, uint16_t uart_base, uint8_t irq,
                                  uint64_t from_ns) {
    const std::vector<vpc::TraceEntry>& trace = result.machine->trace();
    std::vector<const vpc::TraceEntry*> all_swaps = vector_swaps(trace, true);
    ASSERT_GE(all_swaps.size(), 2u);
    EXPECT_EQ(all_swaps.front()->number, critical_error_vector) << "taken first";
    EXPECT_EQ(all_swaps.back()->number, critical_error_vector) << "given back last";
    std::vector<const vpc::TraceEntry*> swaps = vector_swaps(trace);
    ASSERT_GE(swaps.size(), 6u) << "keyboard, tick and serial vectors each taken and given back";
    EXPECT_EQ(swaps.front()->number, 0x09) << "the keyboard is locked first";
    EXPECT_EQ(swaps.back()->number, 0x09) << "the keyboard is unlocked last";
    bool serial_taken = false, tick_taken = false;
    for (const vpc::TraceEntry* s : swaps) {
        serial_taken |= s->number == 8 + irq;
        tick_taken |= s->number == 0x1C;
    }
    EXPECT_TRUE(serial_taken);
    EXPECT_TRUE(tick_taken);
    uint64_t locked_ns = swaps.front()->time_ns;
    uint64_t unlocked_ns = swaps.back()->time_ns;
    for (const vpc::TraceEntry& e : trace) {
        if (!by_the_program(e)) continue;
        EXPECT_GE(e.time_ns, from_ns)
            << "hardware touched before the go-ahead, port 0x" << std::hex << e.port;
        if (is_uart_port(e, uart_base) || e.kind == vpc::TraceKind::vector_set) {
            EXPECT_GE(e.time_ns, locked_ns) << "before the keyboard lock";
            EXPECT_LE(e.time_ns, unlocked_ns) << "after the keyboard unlock";
        }
    }
}

inline void expect_clean(const sim::SimResult& result) {
    EXPECT_TRUE(result.clean_up.ok()) << testing::PrintToString(result.clean_up.failures);
    EXPECT_TRUE(result.machine->faults().empty())
        << testing::PrintToString(result.machine->faults());
    EXPECT_FALSE(result.machine->stuck());
}
