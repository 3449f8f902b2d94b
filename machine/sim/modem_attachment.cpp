/*
 * Carries characters and time between one UART of the virtual PC and the modem model, with one
 * scheduled machine event as the modem's timer.
 */
#include "sim/modem_attachment.h"

namespace sim {

ModemAttachment::ModemAttachment(vpc::Machine& machine, uint16_t uart_base,
                                 const modem::ModemOptions& options)
    : machine_(machine), uart_base_(uart_base), modem_(*this, options) {
    machine_.attach_peer(uart_base_, this);
}

ModemAttachment::~ModemAttachment() {
    // The scheduled event holds this object's address, so it must not outlive it.
    if (pending_wake_ != 0) machine_.cancel(pending_wake_);
    machine_.attach_peer(uart_base_, nullptr);
}

void ModemAttachment::on_char(const vpc::LineChar& c) {
    modem_.on_char(c.byte, c.bit_rate, c.end_ns);
}

uint64_t ModemAttachment::now_ns() const {
    return machine_.now_ns();
}

void ModemAttachment::transmit(uint8_t byte, uint32_t bit_rate) {
    machine_.peer_send(uart_base_, byte, bit_rate);
}

uint64_t ModemAttachment::transmit_idle_at() const {
    uint64_t free_at = machine_.peer_line_free_ns(uart_base_);
    return free_at > machine_.now_ns() ? free_at : machine_.now_ns();
}

void ModemAttachment::wake_at(uint64_t t_ns) {
    // At most one wake-up is pending: a new time replaces the old.
    if (pending_wake_ != 0) machine_.cancel(pending_wake_);
    pending_wake_ = machine_.schedule(t_ns, [this] {
        // Cleared first, so that a wake_at from within on_timer does not cancel the event now
        // running.
        pending_wake_ = 0;
        modem_.on_timer(machine_.now_ns());
    });
}

} // namespace sim
