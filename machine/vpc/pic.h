// An 8259: edge-triggered requests, fully nested priorities, non-specific EOI.
// On an AT a second one is cascaded on the master's IRQ 2.
//
// A request needs its line still high when the CPU acknowledges it: a line that falls
// first withdraws its request, and an acknowledge that then finds no request at all gets
// IRQ 7's vector with nothing put in service (a spurious IRQ 7).
#pragma once
#include <stdint.h>

namespace vpc {

class Pic {
  public:
    // OCW3 that makes a read of the command port give the ISR.
    static const uint8_t read_in_service = 0x0B;

    void reset(uint8_t mask);
    // A rising edge on a line that stays high until its request is acknowledged.
    void raise(uint8_t irq) {
        irr_ |= static_cast<uint8_t>(1u << irq);
        changed();
    }
    // An unmasked request, or the slave with one of its own to give.
    bool any_request() const { return (requests() & ~mask_) != 0; }
    // A line's level: rising requests, falling withdraws a request not yet acknowledged.
    void set_line(uint8_t irq, bool high);
    // The master's input on which a slave's interrupt output arrives.
    void cascade_from(Pic* slave, uint8_t input) {
        slave->master_ = this;
        slave->master_input_ = static_cast<uint8_t>(1u << input);
        slave->changed();
    }
    // The IRQ that would be taken now, or -1. Fully nested: only a higher priority than
    // every IRQ in service is taken.
    int deliverable() const {
        unsigned requests = this->requests() & ~mask_ & 0xFFu;
        if (requests == 0) return -1;
        int first_request = __builtin_ctz(requests);
        int first_in_service = isr_ ? __builtin_ctz(isr_) : 8;
        return first_request < first_in_service ? first_request : -1;
    }
    void acknowledge(uint8_t irq);
    // Non-specific: the highest priority in service ends.
    void end_of_interrupt() {
        eoi_count_++;
        isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));
        changed();
    }

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    uint8_t mask() const { return mask_; }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint32_t eoi_count() const { return eoi_count_; }

  private:
    // irr plus the cascade input, high while the slave has an interrupt to give.
    uint8_t requests() const { return static_cast<uint8_t>(irr_ | cascade_); }
    // A slave's interrupt output follows every change of its requests, mask or service.
    void changed() {
        if (master_) master_->cascade_ = deliverable() >= 0 ? master_input_ : 0;
    }

    Pic* master_ = nullptr;    // set on a slave
    uint8_t master_input_ = 0; // the slave's bit at the master
    uint8_t cascade_ = 0;      // on a master: the cascade input's bit while the slave requests
    uint8_t mask_ = 0xFF;
    uint8_t irr_ = 0;
    uint8_t lines_ = 0; // the levels of the lines given by set_line
    uint8_t isr_ = 0;
    bool read_isr_ = false;
    uint32_t eoi_count_ = 0;
};

} // namespace vpc
