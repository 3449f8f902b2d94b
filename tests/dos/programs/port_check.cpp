// PORTCHK.COM: run after a program that hooked the serial port and the timer
// tick, shows that both still work. It sends the modem's wake sequence on
// COM 2 one byte per transmitter interrupt, takes the reply by receive
// interrupts and times the wait with a hook of its own on the tick, which
// must count as the BIOS count does. Exit code 0 when all of that held.
#include "build_settings.h"
#include "dos_com.h"

extern "C" {
extern volatile uint16_t check_port_base, check_wake_bytes, check_wake_length, check_wake_sent;
extern volatile uint16_t check_received_count, check_ticks;
extern volatile uint8_t check_received[16];
extern FarPointer check_old_tick;
void check_tick_isr();
void check_serial_isr();
}

namespace {

const uint16_t port_base = 0x2F8;
const uint8_t irq = 3;
const uint8_t serial_vector = 8 + irq, tick_vector = 0x1C;
const uint8_t divisor = 2; // 57,600 bit/s, the modem's usual rate

const uint16_t rbr_thr = 0, ier = 1, iir_fcr = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6;
const uint8_t dlab = 0x80, eight_n_one = 0x03, dtr_rts_out2 = 0x0B;
const uint8_t receive_and_transmit = 0x03;
const uint16_t master_mask = 0x21;

const uint8_t wake_sequence[] = {ZEP_WAKE_SEQUENCE_BYTES};
const uint8_t wake_replies[] = {0x3F, 0xE3, 0xE4};

const uint16_t reply_ticks = 36;       // about two seconds
const uint16_t least_ticks = 9;        // enough to compare the two counts
const uint32_t spin_limit = 0x2000000; // the wait's end should no tick ever come

bool got_reply() {
    for (uint16_t i = 0; i < check_received_count; i++)
        for (uint8_t reply : wake_replies)
            if (check_received[i] == reply) return true;
    return false;
}

void open_port() {
    port_out(port_base + lcr, dlab);
    port_out(port_base + rbr_thr, divisor);
    port_out(port_base + ier, 0);
    port_out(port_base + lcr, eight_n_one);
    port_out(port_base + iir_fcr, 0); // FIFOs off
    port_out(port_base + mcr, dtr_rts_out2);
    (void)port_in(port_base + rbr_thr);
    (void)port_in(port_base + lsr);
    (void)port_in(port_base + msr);
    (void)port_in(port_base + iir_fcr);
}

} // namespace

extern "C" uint8_t com_main() {
    FarPointer old_serial = vector_of(serial_vector);
    check_old_tick = vector_of(tick_vector);
    check_port_base = port_base;
    check_wake_bytes = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(wake_sequence));
    check_wake_length = wake_sequence_length;
    const uint8_t bit = 1 << irq;

    interrupts_off();
    set_vector(tick_vector, vector_to(check_tick_isr));
    set_vector(serial_vector, vector_to(check_serial_isr));
    open_port();
    uint8_t mask_found = port_in(master_mask);
    port_out(master_mask, mask_found & ~bit);
    port_out(port_base + ier, receive_and_transmit); // the transmitter is empty: at once
    interrupts_on();

    uint32_t bios_start = bios_ticks();
    for (uint32_t spins = 0; spins < spin_limit; spins++) {
        uint16_t ticks = check_ticks;
        if (ticks >= reply_ticks || (ticks >= least_ticks && got_reply())) break;
    }
    uint16_t hooked = check_ticks;
    uint32_t counted = bios_ticks() - bios_start;

    interrupts_off();
    port_out(port_base + ier, 0);
    port_out(master_mask, (port_in(master_mask) & ~bit) | (mask_found & bit));
    set_vector(serial_vector, old_serial);
    set_vector(tick_vector, check_old_tick);
    interrupts_on();

    Line()
        .text("sent ")
        .decimal(check_wake_sent)
        .text(" of ")
        .decimal(wake_sequence_length)
        .text(" wake bytes by interrupt")
        .write();
    Line received;
    received.text("received");
    for (uint16_t i = 0; i < check_received_count; i++)
        received.text(" ").hex(check_received[i], 2);
    received.write();
    Line()
        .text("ticks: ")
        .decimal(hooked)
        .text(" by the hook, ")
        .decimal(counted)
        .text(" by the BIOS")
        .write();

    bool ticks_agree = hooked >= least_ticks && hooked + 1 >= counted && counted + 1 >= hooked;
    bool ok = check_wake_sent == wake_sequence_length && got_reply() && ticks_agree;
    Line().text(ok ? "the port and the tick work" : "FAILED").write();
    return ok ? 0 : 1;
}
