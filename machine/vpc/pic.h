// The master 8259: edge-triggered requests, fully nested priorities, non-specific EOI.
#pragma once
#include <stdint.h>

namespace vpc {

class Pic {
  public:
    void reset(uint8_t mask);
    void raise(uint8_t irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
    bool any_request() const { return (irr_ & ~mask_) != 0; }
    // The IRQ that would be taken now, or -1.
    int deliverable() const;
    void acknowledge(uint8_t irq);
    void end_of_interrupt();

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    uint8_t mask() const { return mask_; }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint32_t eoi_count() const { return eoi_count_; }

  private:
    uint8_t mask_ = 0xFF;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    bool read_isr_ = false;
    uint32_t eoi_count_ = 0;
};

} // namespace vpc
