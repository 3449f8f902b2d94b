#include "serial/serial_port.h"

#include "platform/hardware.h"
#include "serial/fine_clock.h"
#include "serial/port_settings.h"
#include "serial/tick_timers.h"

namespace {

// UART register offsets.
const uint16_t rbr_thr_dll = 0;
const uint16_t ier_dlm = 1;
const uint16_t iir_fcr = 2;
const uint16_t lcr = 3;
const uint16_t mcr = 4;
const uint16_t lsr = 5;
const uint16_t msr = 6;

const uint8_t dlab = 0x80;               // LCR: registers 0 and 1 are the divisor latch
const uint8_t enable_rx_and_thre = 0x03; // IER: received data, THR empty
const uint8_t interrupts_none = 0x00;    // IER: no cause raises the UART's interrupt
const uint8_t eight_n_one = 0x03;        // LCR: 8 data bits, no parity, 1 stop bit
const uint8_t dtr_rts_out2 = 0x0B;       // MCR: OUT2 gates the UART's interrupt onto the bus
const uint8_t fifos_off = 0x00;          // FCR: a 16550's FIFOs stay off, as on an 8250
const uint8_t divisor_high = 0x00;       // DLM: every rate's divisor fits the low byte
const uint8_t data_ready = 0x01;         // LSR: a received byte waits in RBR

// IIR: bit 0 set means nothing is pending, bits 1-2 name the highest cause
const uint8_t iir_id_bits = 0x07;
const uint8_t iir_no_interrupt = 0x01;
const uint8_t iir_modem_status = 0x00;
const uint8_t iir_thre = 0x02;
const uint8_t iir_received = 0x04;
const uint8_t iir_line_status = 0x06;
const uint8_t max_causes_per_entry = 8;

const uint16_t pic_command_port = 0x20;
const uint16_t pic_mask_port = 0x21;
const uint8_t end_of_interrupt = 0x20;
const uint8_t read_in_service = 0x0B; // OCW3: port 0x20 reads the ISR
// What the 8259 gives when a request went away before it was acknowledged.
const uint8_t spurious_irq = 7;
// On an AT the bus's IRQ 2 line is IRQ 9 at the second 8259, and the master's
// IRQ 2 is the cascade that carries IRQ 8 to 15: masking it would block them all.
const uint16_t slave_mask_port = 0xA1;
const uint8_t cascade_irq = 2;
const uint8_t irq9_bit = 0x02;
const uint8_t tick_vector = 0x1C;

const uint8_t xon = 0x11;
const uint8_t xoff = 0x13;
const uint16_t burst_limit = 10;

uint16_t uart(uint16_t offset) {
    return static_cast<uint16_t>(PortSettings.base_address + offset);
}
uint8_t serial_vector() {
    return static_cast<uint8_t>(8 + PortSettings.irq);
}
uint8_t irq_bit() {
    return static_cast<uint8_t>(1u << PortSettings.irq);
}

// Hands the byte at the read position to the UART; the caller owns the read position.
void start_next_byte() {
    tx_busy = 1;
    tx_emptied = 0;
    uint16_t position = transmit_ring.read_position;
    uint8_t b = transmit_ring.bytes[position];
    transmit_ring.read_position = transmit_ring.after(position);
    io_write(uart(rbr_thr_dll), b);
}

void transmit_step() {
    if (transmit_ring.read_position == transmit_ring.write_position) {
        // The shift register has taken the last byte: its stop bit leaves a character from now.
        if (!tx_emptied) {
            tx_emptied_at = fine_clock_read();
            tx_emptied = 1;
        }
        tx_busy = 0;
        return;
    }
    if (remote_stopped) {
        tx_busy = 0;
        return;
    }
    start_next_byte();
}

// XON/XOFF flow control, when it is on: an XOFF from the modem stops the transmitter before
// its next byte, an XON lets it go on (the byte in the UART still goes out). True when c was
// one of them, which then never reaches the receive ring.
bool take_xon_xoff(uint8_t c) {
    if (!(honour_xon_xoff & 1)) return false;
    if (c == xoff) {
        remote_stopped = 1;
        return true;
    }
    if (c == xon) {
        remote_stopped = 0;
        return true;
    }
    return false;
}

void receive_step() {
    uint8_t c = io_read(uart(rbr_thr_dll));
    if (take_xon_xoff(c)) return;
    uint16_t position = receive_ring.write_position;
    uint16_t next = receive_ring.after(position);
    if (next == receive_ring.read_position) {
        receive_overflows = static_cast<uint16_t>(receive_overflows + 1);
        return;
    }
    receive_ring.bytes[position] = c;
    receive_ring.write_position = next;
}

} // namespace

namespace {
// Set by port_open: whether the port's IRQ 2 arrives as IRQ 9, and the mask bits of its IRQ as
// found, which port_close puts back: another device on the same IRQ (a mouse on COM 1 while
// the modem is on COM 3) goes on working after the run.
bool irq_on_slave = false;
uint8_t master_bit_found = 0;
uint8_t slave_bit_found = 0;
} // namespace

ByteRing<transmit_ring_size> transmit_ring;
ByteRing<receive_ring_size> receive_ring;
volatile uint8_t tx_busy = 0;
volatile uint8_t tx_emptied = 0;
volatile FineTime tx_emptied_at = 0;
volatile uint8_t remote_stopped = 0;
volatile uint8_t honour_xon_xoff = 0;
InterruptVector saved_serial_vector = InterruptVector();
volatile uint16_t transmit_overflows = 0;
volatile uint16_t receive_overflows = 0;

void port_open() {
    interrupts_off();
    saved_serial_vector = vector_get(serial_vector());
    saved_tick_vector = vector_get(tick_vector);
    vector_set(tick_vector, tick_isr);
    vector_set(serial_vector(), serial_isr);

    // A previous program may have left the divisor latch open; the reads and writes below
    // must reach RBR and IER, not the divisor.
    io_write(uart(lcr), eight_n_one);
    (void)io_read(uart(rbr_thr_dll));
    io_write(uart(ier_dlm), enable_rx_and_thre);
    (void)io_read(uart(ier_dlm));
    (void)io_read(uart(iir_fcr));
    io_write(uart(iir_fcr), fifos_off);
    set_divisor();
    io_write(uart(lcr), eight_n_one);
    io_write(uart(mcr), dtr_rts_out2);
    (void)io_read(uart(mcr));
    (void)io_read(uart(lsr));
    (void)io_read(uart(msr));

    uint8_t master_mask = io_read(pic_mask_port);
    master_bit_found = static_cast<uint8_t>(master_mask & irq_bit());
    irq_on_slave = PortSettings.irq == cascade_irq && has_second_pic();
    if (irq_on_slave) {
        uint8_t slave_mask = io_read(slave_mask_port);
        slave_bit_found = static_cast<uint8_t>(slave_mask & irq9_bit);
        io_write(slave_mask_port, static_cast<uint8_t>(slave_mask & ~irq9_bit));
    }
    io_write(pic_mask_port, static_cast<uint8_t>(master_mask & ~irq_bit()));
    io_write(pic_command_port, end_of_interrupt);
    interrupts_on();
}

void port_close() {
    interrupts_off();
    // Quiet at the source: a UART left asserting its line would hold an IRQ that another
    // device or the next program shares.
    io_write(uart(ier_dlm), interrupts_none);
    vector_set(tick_vector, saved_tick_vector);
    vector_set(serial_vector(), saved_serial_vector);
    uint8_t master_mask = io_read(pic_mask_port);
    if (irq_on_slave) {
        uint8_t slave_mask = io_read(slave_mask_port);
        io_write(slave_mask_port, static_cast<uint8_t>((slave_mask & ~irq9_bit) | slave_bit_found));
    }
    io_write(pic_mask_port, static_cast<uint8_t>((master_mask & ~irq_bit()) | master_bit_found));
    io_write(pic_command_port, end_of_interrupt);
    interrupts_on();
}

void set_divisor() {
    bool were_on = interrupts_off();
    uint8_t line_control = io_read(uart(lcr));
    io_write(uart(lcr), static_cast<uint8_t>(line_control | dlab));
    io_write(uart(rbr_thr_dll), PortSettings.divisor);
    io_write(uart(ier_dlm), divisor_high);
    io_write(uart(lcr), line_control);
    interrupts_restore(were_on);
}

// Every cause the UART has pending, until it has none and its interrupt output falls. A UART
// has at most four causes at once, and serving THR empty may bring it back once; an IIR that
// names more in one entry is some other device's register (a printer port's control, a VGA's
// status) with bit 0 clear, and the loop, with interrupts off, would never end.
void serve_uart() {
    for (uint8_t served = 0; served < max_causes_per_entry; served++) {
        uint8_t id = io_read(uart(iir_fcr)) & iir_id_bits;
        if (id & iir_no_interrupt) break;
        if (id == iir_thre)
            transmit_step();
        else if (id == iir_received)
            receive_step();
        // Never enabled; cleared so that the routine cannot spin on them.
        else if (id == iir_line_status)
            (void)io_read(uart(lsr));
        else if (id == iir_modem_status)
            (void)io_read(uart(msr));
    }
}

void serial_isr() {
    // On IRQ 7 the 8259 may call with nothing in service (a spurious IRQ 7): then neither
    // the UART nor an EOI, which would end some other routine's IRQ.
    if (PortSettings.irq == spurious_irq) {
        io_write(pic_command_port, read_in_service);
        if (!(io_read(pic_command_port) & irq_bit())) return;
    }
    serve_uart();
    io_write(pic_command_port, end_of_interrupt);
}

// A cause that rises while something else holds the IRQ line high (noise, a card sharing
// it) makes no edge, so the 8259 never asks for it, and while it waits the output stays
// high and no later cause makes one either: the port would be dead. Served from the tick,
// the output falls and the next cause raises its edge again. Interrupts stay off meanwhile,
// so serial_isr cannot run at the same time even under a BIOS that ends the tick's IRQ
// before it calls the hook.
void serial_tick() {
    bool were_on = interrupts_off();
    serve_uart();
    interrupts_restore(were_on);
}

bool tx_put(uint8_t b) {
    uint16_t position = transmit_ring.write_position;
    uint16_t next = transmit_ring.after(position);
    if (next == transmit_ring.read_position) {
        transmit_overflows = static_cast<uint16_t>(transmit_overflows + 1);
    } else {
        transmit_ring.bytes[position] = b;
        transmit_ring.write_position = next;
    }
    return tx_pending() > burst_limit;
}

void tx_kick() {
    if (tx_busy) return;
    if (remote_stopped) return;
    if (transmit_ring.read_position == transmit_ring.write_position) return;
    start_next_byte();
}

// Flow control is off while it runs (no XOFF can land meanwhile), so the store races
// with nothing.
void tx_release() {
    remote_stopped = 0;
}

int16_t send_byte(uint8_t b) {
    if (tx_put(b)) return 0;
    tx_kick();
    return -1;
}

bool rx_get(uint8_t& b) {
    uint16_t position = receive_ring.read_position;
    if (position == receive_ring.write_position) return false;
    b = receive_ring.bytes[position];
    receive_ring.read_position = receive_ring.after(position);
    return true;
}

int16_t read_byte(uint8_t& b) {
    uint8_t c;
    if (!rx_get(c)) return 0;
    b = c;
    return -1;
}

uint16_t tx_pending() {
    return static_cast<uint16_t>((transmit_ring.write_position - transmit_ring.read_position) &
                                 (transmit_ring_size - 1));
}

// The routine stores the moment before the flag, and only the foreground's own next byte
// clears the flag again: a set flag comes with its whole moment.
bool tx_emptied_since_last_byte(FineTime& at) {
    if (!tx_emptied) return false;
    at = tx_emptied_at;
    return true;
}

bool quiet_for(FineTime from, int32_t clocks) {
    bool were_on = interrupts_off();
    FineTime now = fine_clock_read();
    bool quiet = receive_ring.read_position == receive_ring.write_position &&
                 !(io_read(uart(lsr)) & data_ready);
    interrupts_restore(were_on);
    return quiet && fine_elapsed(from, now) >= clocks;
}

void serial_state_init() {
    transmit_ring.write_position = 0;
    transmit_ring.read_position = 0;
    receive_ring.write_position = 0;
    receive_ring.read_position = 0;
    tx_busy = 0;
    tx_emptied = 0;
    tx_emptied_at = 0;
    remote_stopped = 0;
    honour_xon_xoff = 0;
    fine_clock_init();
    saved_serial_vector = InterruptVector();
    irq_on_slave = false;
    master_bit_found = 0;
    slave_bit_found = 0;
    transmit_overflows = 0;
    receive_overflows = 0;
}
