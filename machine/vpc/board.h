// The board: the port map, the PIT, the UARTs with their lines and peers, the bus's IRQ lines
// and the 8259s' wiring (on an AT a second 8259 on the master's IRQ 2, where the bus's IRQ 2
// line arrives as IRQ 9). A UART's interrupt output is a level on its bus line; lines shared
// by several UARTs are their OR. A base address without a UART reads what is there: a printer
// port at 0x378, a VGA at 0x3C0, else 0xFF (other_devices.h).
#pragma once
#include <stdint.h>

#include <vector>

#include "vpc/clock.h"
#include "vpc/line.h"
#include "vpc/other_devices.h"
#include "vpc/pic.h"
#include "vpc/pit.h"
#include "vpc/uart.h"

namespace vpc {

class Diagnostics;
class Keyboard;
struct MachineConfig;

// What the 8259s answer the CPU's acknowledge with.
struct Acknowledged {
    uint8_t vector;
    uint8_t source; // the IRQ, 8 to 15 at the slave
};

class Board final : public EventTarget {
  public:
    Board(const MachineConfig& config, Clock& clock, Diagnostics& diagnostics, Keyboard& keyboard);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // --- ports
    uint8_t io_read(uint16_t port);
    void io_write(uint16_t port, uint8_t value);
    // The UART whose registers cover the port, or none.
    Uart* uart_at_port(uint16_t port) { return port_uart_[port]; }

    // --- UARTs and lines; base addresses name the UARTs
    Uart* uart(uint16_t base);
    Line* line(uint16_t base);
    // False when no UART has that base: nothing is wired.
    bool attach_peer(uint16_t base, LinePeer* peer);
    void peer_send(uint16_t base, uint8_t byte, uint32_t bit_rate);
    uint64_t peer_line_free_ns(uint16_t base);
    void peer_arrived(uint16_t base, uint8_t byte, uint32_t bit_rate);

    // --- interrupts
    Pic& pic() { return pic_; }
    Pic& slave_pic() { return slave_pic_; }
    bool has_second_pic() const { return second_pic_; }
    // A card's interrupt on the bus's IRQ line: IRQ 9 at the slave for line 2 on an AT.
    void raise_bus_irq(uint8_t line);
    // Noise on a bus IRQ line: high from at_ns for width_ns, then low again.
    void pulse_bus_irq(uint8_t line, uint64_t at_ns, uint64_t width_ns);
    // The hard disk's IRQ 14, a witness that the slave still gets through.
    void raise_disk_interrupt() { slave_pic_.raise(6); }
    // A UART's interrupt output has changed.
    void uart_output_changed(uint8_t uart_index, uint8_t line, bool high);
    // The acknowledge of the master's IRQ: the slave gives the vector of its own highest
    // request.
    Acknowledged acknowledge(uint8_t irq);
    // EOIs that both 8259s have seen.
    uint32_t eoi_count() const { return pic_.eoi_count() + slave_pic_.eoi_count(); }

    void on_event(const Event& event) override; // a further character decoded from one sent

  private:
    // The bus line is the OR of its drivers: the UARTs on it and a pulse.
    void bus_line_changed(uint8_t line);

    Clock& clock_;
    Diagnostics& diagnostics_;
    Keyboard& keyboard_;
    bool second_pic_;
    Pic pic_;
    Pic slave_pic_;
    Pit pit_;
    std::vector<Line> lines_;
    std::vector<Uart> uarts_;
    // By port: the UART there, or none. (uarts_ never grows after it is built.)
    std::vector<Uart*> port_uart_;
    OtherDevices other_devices_;
    uint8_t pulses_ = 0;               // bus lines held high by a pulse
    uint32_t uart_outputs_ = 0;        // bit i: UART i's interrupt output is high
    uint32_t uarts_on_line_[256] = {}; // by bus line: the UARTs wired to it
};

} // namespace vpc
