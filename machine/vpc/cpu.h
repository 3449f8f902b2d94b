// The CPU as the program's platform operations see it: the vector table, the interrupt flag,
// the cost of each operation on the clock, the interrupt windows with their seeded hold-back,
// and the turns of a busy-wait loop (cpu_idle).
//
// Every platform operation and cpu_idle() is an interrupt window; a due interrupt is taken
// before the operation's own effect, and a port write is a window after its effect too (the
// next instruction). The seed decides how many windows a due interrupt is held back (0 to
// max_hold_windows, a few microseconds at most), so one seed is one interleaving, replayable.
// With an acknowledge delay (inta_delay_ns) the 8259's acknowledge comes that long after the
// CPU took the interrupt, and the CPU that saw a request during a port access takes it right
// after the access, whatever the access did to the line; an acknowledge that finds no request
// gets IRQ 7's vector with nothing in service (a spurious IRQ 7).
#pragma once
#include <stdint.h>

#include "machine_types.h"
#include "vpc/board.h"
#include "vpc/clock.h"
#include "vpc/diagnostics.h"
#include "vpc/machine_config.h"
#include "vpc/pic.h"

namespace vpc {

class Cpu {
  public:
    Cpu(const MachineConfig& config, Clock& clock, Board& board, Diagnostics& diagnostics);
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // --- the vector table and the interrupt flag
    InterruptVector vector(uint8_t number) const { return ivt_[number]; }
    // As the BIOS and DOS leave the table at start.
    void set_vector(uint8_t number, InterruptVector handler) { ivt_[number] = handler; }
    bool interrupt_flag() const { return interrupt_flag_; }
    // Runs a routine as an interrupt does: IF cleared, then restored.
    void invoke(InterruptVector handler);
    // Runs a routine as a far call with the flags pushed does: IF as it is, then restored.
    void call(InterruptVector handler);
    // A request the CPU could take now.
    bool interrupt_due() const {
        return interrupt_flag_ && pic_.any_request() && pic_.deliverable() >= 0;
    }

    // --- the platform operations (hardware.h)
    // Most accesses are a UART's or the EOI, with no event due, no window open and nothing
    // watched: those go straight to the register; the others take every step.
    uint8_t io_read(uint16_t port) {
        const uint64_t at = clock_.now_ns() + config_.io_cost_ns;
        Uart* u = board_.uart_at_port(port);
        if (!u || !plain_access(at)) return io_read_in_full(port);
        clock_.jump_to(at);
        return u->read(static_cast<uint8_t>(port - u->base()));
    }
    void io_write(uint16_t port, uint8_t value) {
        const uint64_t at = clock_.now_ns() + config_.io_cost_ns;
        Uart* u = board_.uart_at_port(port);
        const bool eoi = port == 0x20 && value == 0x20;
        if (!(u || eoi) || !plain_access(at)) {
            io_write_in_full(port, value);
            return;
        }
        clock_.jump_to(at);
        if (u)
            u->write(static_cast<uint8_t>(port - u->base()), value);
        else
            pic_.end_of_interrupt();
        window();
    }
    InterruptVector vector_get(uint8_t number);
    void vector_set(uint8_t number, InterruptVector handler);
    bool interrupts_off();
    void interrupts_on();
    void interrupts_restore(bool were_on);
    void chain_interrupt(InterruptVector handler);
    // One turn of a busy-wait loop: a window, and a jump to the next event when nothing is
    // due or held back.
    void cpu_idle();

    // --- counts
    uint64_t idle_calls() const { return idle_calls_; }
    uint64_t interrupts_taken(uint8_t irq) const { return taken_[irq & 7]; }
    // 1 when no interrupt routine was ever entered while another one ran.
    uint32_t deepest_interrupt() const { return deepest_interrupt_; }
    // Spurious IRQ 7s, and what their routines did that they should not have: EOIs sent
    // and accesses to ports other than the 8259s'.
    uint32_t spurious_interrupts() const { return spurious_; }
    uint32_t spurious_eois() const { return spurious_eois_; }
    uint32_t spurious_device_accesses() const { return spurious_device_accesses_; }

  private:
    void window() {
        if (interrupt_flag_ && pic_.any_request()) take_window();
    }
    void take_window();
    void hold_or_take();
    uint8_t draw_hold();
    // At a port access: whether the CPU has seen a request that it takes right after it.
    bool taken_after_access() const {
        return config_.inta_delay_ns != 0 && holding_ && hold_left_ == 0 && interrupt_due();
    }
    uint8_t io_read_in_full(uint16_t port);
    void io_write_in_full(uint16_t port, uint8_t value);
    bool plain_access(uint64_t at) const {
        return at < clock_.next_time() && !(interrupt_flag_ && pic_.any_request()) && !careful_;
    }
    // Whatever makes every access take all its steps: tracing, a spurious IRQ 7's routine
    // (its accesses are counted), a late acknowledge.
    void note_care() {
        careful_ = diagnostics_.tracing() || in_spurious_ || config_.inta_delay_ns != 0;
    }
    void take_interrupt();
    void deliver(uint8_t irq);
    void deliver_spurious();
    void note_spurious_access(uint16_t port) {
        if (in_spurious_ && (port & ~0x81u) != 0x20) spurious_device_accesses_++;
    }
    void trace_port(TraceKind kind, uint16_t port, uint8_t value);
    void trace_interrupt(TraceKind kind, uint8_t source, InterruptVector handler);
    void count_turn();
    void held_turn();
    void idle_turn();
    void idle_in_real_time();

    const MachineConfig& config_;
    Clock& clock_;
    Board& board_;
    Pic& pic_; // the master
    Diagnostics& diagnostics_;

    InterruptVector ivt_[256];
    bool interrupt_flag_ = true;
    bool holding_ = false;  // a due request is being held back
    uint8_t hold_left_ = 0; // windows it is still held back for
    uint64_t rng_;          // the seed's draws of hold_left_
    bool in_spurious_ = false;
    bool careful_ = false; // see note_care()
    uint64_t idle_calls_ = 0;
    uint64_t taken_[8] = {};
    uint32_t interrupt_depth_ = 0;
    uint32_t deepest_interrupt_ = 0;
    uint32_t spurious_ = 0;
    uint32_t spurious_eois_ = 0;
    uint32_t spurious_device_accesses_ = 0;
};

} // namespace vpc
