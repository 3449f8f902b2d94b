// The deterministic virtual PC behind the platform operations (hardware.h, console.h, dos.h)
// on the simulated machines: the parts it is built of, and what a host asks of it.
//
// Model, in short (each part's header says more):
// - clock.h: one thread, one virtual clock in nanoseconds. Time advances by fixed CPU costs at
//   every platform operation (about 1 us per port access, like ISA) and, in cpu_idle(), by
//   jumping to the next event when no interrupt is pending or held back. The PIT, each
//   transmitter and each line keep their own next time; keys and callbacks go through a queue
//   ordered by (time, sequence). Devices and callbacks see the event's own time.
// - cpu.h: a 256-entry vector table of plain functions, the interrupt flag, and interrupt
//   windows at every platform operation; the seed decides how many windows a due interrupt is
//   held back (0 to max_hold_windows), so one seed is one interleaving, replayable.
// - board.h: the port map; the PIT's tick at 1,193,182 / 65,536 Hz on IRQ 0 (pit.h); the
//   master 8259 and an AT's slave (pic.h: edge-triggered, IRQ 0 highest, non-specific EOI);
//   8250/16450 UARTs at their base addresses, COM 1 to 4 by default (uart.h: registers, IIR
//   priorities, THR and shift register paced at 10 bit times per character, overrun, OUT2
//   gating the IRQ line, no loopback, no FIFOs), their interrupt outputs as levels on the
//   bus's IRQ lines; each UART's line to its peer (line.h: a receiver at another rate samples
//   the sender's waveform); the keyboard controller (keyboard.h, 0x60, 0x64, IRQ 1).
// - bios.h: the BIOS routines in the vector table at start (INT 08 tick, INT 09 keyboard with
//   the 15-key buffer and Ctrl-Break, the AT's slave IRQs, unexpected IRQs).
// - screen.h: the 80x25 text screen; dos_services.h: Ctrl-Break checking and INT 23h, key
//   input, standard output, files.
// - diagnostics.h: faults, the trace (off by default), the line's characters. A blocking key
//   read that can never be satisfied (no key waiting, no keyboard input and no callback
//   scheduled) records a fault, sets stuck(), and hands back config.stuck_key (default 'N',
//   which ends any prompt of the program), so a run always ends.
// - scripted_peer.h: a recording, optionally echoing peer for tests and benchmarks.
//
// Speed: a port access to a UART or the EOI with nothing due, no request and nothing watched
// goes straight to the register (Cpu::io_read, Cpu::io_write); every other step is as the
// model says. The devices with times of their own are asked for them directly, and only the
// rest goes through the event queue.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "machine_types.h"
#include "vpc/bios.h"
#include "vpc/board.h"
#include "vpc/clock.h"
#include "vpc/cpu.h"
#include "vpc/diagnostics.h"
#include "vpc/dos_services.h"
#include "vpc/keyboard.h"
#include "vpc/machine_config.h"
#include "vpc/screen.h"

namespace vpc {

class Machine {
  public:
    explicit Machine(const MachineConfig& config = MachineConfig());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Makes this the machine behind the platform operations.
    void bind();
    static Machine* bound() { return bound_; }

    const MachineConfig& config() const { return config_; }

    // --- the parts
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    Cpu& cpu() { return cpu_; }
    const Cpu& cpu() const { return cpu_; }
    Board& board() { return board_; }
    Bios& bios() { return bios_; }
    const Bios& bios() const { return bios_; }
    Keyboard& keyboard() { return keyboard_; }
    const Keyboard& keyboard() const { return keyboard_; }
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Dos& dos() { return dos_; }
    const Dos& dos() const { return dos_; }
    Diagnostics& diagnostics() { return diagnostics_; }
    const Diagnostics& diagnostics() const { return diagnostics_; }

    // --- what the hosts ask most, from the part that holds it
    uint64_t now_ns() const { return clock_.now_ns(); }
    uint64_t schedule(uint64_t at_ns, std::function<void()> callback) {
        return clock_.schedule(at_ns, std::move(callback));
    }
    void cancel(uint64_t id) { clock_.cancel(id); }
    Uart* uart(uint16_t base) { return board_.uart(base); }
    bool attach_peer(uint16_t base, LinePeer* peer) { return board_.attach_peer(base, peer); }
    void peer_send(uint16_t base, uint8_t byte, uint32_t bit_rate) {
        board_.peer_send(base, byte, bit_rate);
    }
    uint64_t peer_line_free_ns(uint16_t base) { return board_.peer_line_free_ns(base); }
    void peer_arrived(uint16_t base, uint8_t byte, uint32_t bit_rate) {
        board_.peer_arrived(base, byte, bit_rate);
    }
    void scan_codes(uint64_t at_ns, const std::vector<uint8_t>& codes, uint64_t gap_ns = 2000000) {
        keyboard_.scan_codes(at_ns, codes, gap_ns);
    }
    void press_ctrl_break(uint64_t at_ns) { keyboard_.press_ctrl_break(at_ns); }
    Pic& pic() { return board_.pic(); }
    Pic& slave_pic() { return board_.slave_pic(); }
    bool has_second_pic() const { return board_.has_second_pic(); }
    InterruptVector vector(uint8_t number) const { return cpu_.vector(number); }
    bool interrupt_flag() const { return cpu_.interrupt_flag(); }
    bool stuck() const { return diagnostics_.stuck(); }
    bool stuck_on_key() const { return diagnostics_.stuck_on_key(); }
    const std::string& stuck_why() const { return diagnostics_.stuck_why(); }
    const std::vector<std::string>& faults() const { return diagnostics_.faults(); }
    const std::vector<TraceEntry>& trace() const { return diagnostics_.trace(); }
    void set_tracing(bool on) { diagnostics_.set_tracing(on); }
    void set_trace_sink(std::function<void(const TraceEntry&)> sink) {
        diagnostics_.set_trace_sink(std::move(sink));
    }
    void set_line_observer(std::function<void(const LineEvent&)> observer) {
        diagnostics_.set_line_observer(std::move(observer));
    }

  private:
    static Machine* bound_;

    MachineConfig config_;
    Diagnostics diagnostics_;
    Clock clock_;
    Keyboard keyboard_;
    Board board_;
    Screen screen_;
    Dos dos_;
    Cpu cpu_;
    Bios bios_;
};

} // namespace vpc
