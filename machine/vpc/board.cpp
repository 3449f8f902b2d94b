/*
 * Sends each port access to the device that answers it, and merges the UARTs' interrupt outputs
 * and noise pulses into the levels of the bus lines. The constructor wires the parts together and
 * hands out pointers to the UARTs and lines, so both vectors must stay as built. Peers reach a
 * line by its UART's base address. An interrupt goes from a bus line to an 8259, and acknowledge
 * turns it into a vector.
 */
#include "vpc/board.h"

#include "vpc/diagnostics.h"
#include "vpc/keyboard.h"
#include "vpc/machine_config.h"

namespace vpc {

namespace {
// Two sources each fill the clock's 64 slots, and one bit each fills the 32 of uart_outputs_, so a
// higher limit needs both widened.
const size_t max_uarts = 32; // two event sources each
} // namespace

Board::Board(const MachineConfig& config, Clock& clock, Diagnostics& diagnostics,
             Keyboard& keyboard)
    : clock_(clock), diagnostics_(diagnostics), keyboard_(keyboard), second_pic_(config.second_pic),
      pit_(pic_) {
    pic_.reset(config.initial_pic_mask);
    if (second_pic_) {
        slave_pic_.reset(config.initial_slave_mask);
        pic_.cascade_from(&slave_pic_, 2);
    }
    clock.set_tick_source(&pit_);
    clock.set_target(EventKind::line_rx_extra, this);

    size_t uart_count = config.uarts.size();
    if (uart_count > max_uarts) {
        diagnostics.fault("more than 32 UARTs: only the first 32 are fitted");
        uart_count = max_uarts;
    }
    // The clock and the port map keep pointers to these elements; without the room reserved,
    // growth would move them and leave those pointers dangling.
    lines_.reserve(uart_count);
    uarts_.reserve(uart_count);
    port_uart_.assign(0x10000, nullptr);
    for (size_t i = 0; i < uart_count; i++) {
        const uint16_t base = config.uarts[i].base;
        lines_.emplace_back(clock, diagnostics);
        uarts_.emplace_back(clock, *this, diagnostics, lines_[i], static_cast<uint8_t>(i), base,
                            config.uarts[i].irq, config.uart_start);
        // At equal times a transmitter comes before its line.
        uarts_[i].set_source(clock.add_source(&uarts_[i]));
        lines_[i].connect(&uarts_[i], clock.add_source(&lines_[i]));
        uarts_on_line_[config.uarts[i].irq] |= 1u << i;
        // The first UART whose eight registers cover a port answers it.
        for (uint16_t offset = 0; offset < 8; offset++) {
            // Base 0x2F8 takes ports 0x2F8 to 0x2FF; the cast wraps a base near 0xFFFF round to
            // port 0 and keeps the index in range.
            Uart*& at = port_uart_[static_cast<uint16_t>(base + offset)];
            if (!at) at = &uarts_[i];
        }
    }
}

uint8_t Board::io_read(uint16_t port) {
    // A UART is asked first, so one fitted at a port listed below hides that device.
    if (Uart* u = uart_at_port(port)) return u->read(static_cast<uint8_t>(port - u->base()));
    switch (port) {
    case 0x20:
    case 0x21:
        return pic_.read(port);
    case 0xA0:
    case 0xA1:
        return second_pic_ ? slave_pic_.read(port) : 0xFF;
    case 0x60:
        return keyboard_.read_data();
    case 0x64:
        return keyboard_.read_status();
    case 0x40:
        return pit_.read(port, clock_.now_ns());
    default:
        return other_devices_.read(port);
    }
}

void Board::io_write(uint16_t port, uint8_t value) {
    if (Uart* u = uart_at_port(port)) {
        u->write(static_cast<uint8_t>(port - u->base()), value);
        return;
    }
    if (port == 0x20 || port == 0x21) pic_.write(port, value);
    if ((port == 0xA0 || port == 0xA1) && second_pic_) slave_pic_.write(port, value);
    if (port >= 0x40 && port <= 0x43) {
        const std::string wrong = pit_.write(port, value, clock_.now_ns());
        if (!wrong.empty()) diagnostics_.fault(wrong);
    }
    // Writes to the 8259 and PIT ports get here too; only a UART's port returns early.
    other_devices_.write(port, value);
}

Uart* Board::uart(uint16_t base) {
    for (Uart& u : uarts_)
        if (u.base() == base) return &u;
    return nullptr;
}

Line* Board::line(uint16_t base) {
    for (size_t i = 0; i < uarts_.size(); i++)
        if (uarts_[i].base() == base) return &lines_[i];
    return nullptr;
}

bool Board::attach_peer(uint16_t base, LinePeer* peer) {
    Line* l = line(base);
    if (!l) return false;
    l->attach_peer(peer);
    return true;
}

void Board::peer_send(uint16_t base, uint8_t byte, uint32_t bit_rate) {
    if (Line* l = line(base)) l->peer_send(byte, bit_rate);
}

uint64_t Board::peer_line_free_ns(uint16_t base) {
    Line* l = line(base);
    return l ? l->peer_free_ns() : 0;
}

void Board::peer_arrived(uint16_t base, uint8_t byte, uint32_t bit_rate) {
    if (Line* l = line(base)) l->peer_arrived(byte, bit_rate);
}

void Board::on_event(const Event& event) {
    uarts_[event.unit].receive(static_cast<uint8_t>(event.arg), event.arg2 != 0);
}

void Board::raise_bus_irq(uint8_t line) {
    if (second_pic_ && line == 2)
        slave_pic_.raise(1);
    else
        pic_.raise(line);
}

void Board::uart_output_changed(uint8_t uart_index, uint8_t line, bool high) {
    if (high)
        uart_outputs_ |= 1u << uart_index;
    else
        uart_outputs_ &= ~(1u << uart_index);
    bus_line_changed(line);
}

void Board::bus_line_changed(uint8_t line) {
    bool high = ((pulses_ >> line) & 1u) || (uart_outputs_ & uarts_on_line_[line]) != 0;
    if (second_pic_ && line == 2)
        slave_pic_.set_line(1, high);
    else
        pic_.set_line(line, high);
}

void Board::pulse_bus_irq(uint8_t line, uint64_t at_ns, uint64_t width_ns) {
    const uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
    clock_.schedule_watch(at_ns, [this, line, bit] {
        pulses_ = static_cast<uint8_t>(pulses_ | bit);
        bus_line_changed(line);
    });
    clock_.schedule_watch(at_ns + width_ns, [this, line, bit] {
        pulses_ = static_cast<uint8_t>(pulses_ & ~bit);
        bus_line_changed(line);
    });
}

// Vectors start at 8 on the master and 0x70 on the slave: IRQ 4 gives 0x0C, and slave input 1
// gives 0x71 with source 9. When the slave has nothing deliverable, IRQ 2 keeps vector 0x0A and
// source 2.
Acknowledged Board::acknowledge(uint8_t irq) {
    pic_.acknowledge(irq);
    Acknowledged got{static_cast<uint8_t>(8 + irq), irq};
    if (second_pic_ && irq == 2) {
        int slave_irq = slave_pic_.deliverable();
        if (slave_irq >= 0) {
            slave_pic_.acknowledge(static_cast<uint8_t>(slave_irq));
            got.vector = static_cast<uint8_t>(0x70 + slave_irq);
            got.source = static_cast<uint8_t>(8 + slave_irq);
        }
    }
    return got;
}

} // namespace vpc
