/*
 * Line levels and port writes are turned here into the request, service and mask bits that
 * deliverable() weighs. Whatever alters those bits must end in changed(), or a slave's output at
 * its master goes stale.
 */
#include "vpc/pic.h"

namespace vpc {

void Pic::reset(uint8_t mask) {
    mask_ = mask;
    irr_ = 0;
    lines_ = 0;
    isr_ = 0;
    read_isr_ = false;
    eoi_count_ = 0;
    changed();
}

void Pic::set_line(uint8_t irq, bool high) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    // Only a change of level counts: a line still high after its acknowledge makes no second
    // request until it has fallen and risen again.
    if (high == ((lines_ & bit) != 0)) return;
    if (high) {
        lines_ = static_cast<uint8_t>(lines_ | bit);
        irr_ = static_cast<uint8_t>(irr_ | bit);
    } else {
        lines_ = static_cast<uint8_t>(lines_ & ~bit);
        irr_ = static_cast<uint8_t>(irr_ & ~bit);
    }
    changed();
}

void Pic::acknowledge(uint8_t irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    isr_ = static_cast<uint8_t>(isr_ | bit);
    changed();
}

uint8_t Pic::read(uint16_t port) {
    if (port & 1) return mask_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::write(uint16_t port, uint8_t value) {
    if (port & 1) {
        mask_ = value;
        changed();
        return;
    }
    if (value & 0x10) return;     // initialisation words: the BIOS set-up is kept
    if ((value & 0x18) == 0x08) { // OCW3: which register a read of port 0x20 gives
        // With bit 1 clear the earlier choice stands; 0x0A selects irr_, 0x0B isr_.
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        return;
    }
    if ((value & 0xE0) == 0x20)
        end_of_interrupt();            // non-specific EOI
    else if ((value & 0xE0) == 0x60) { // specific EOI
        // The low three bits name the IRQ, so 0x64 ends IRQ 4 even while a higher priority is in
        // service.
        eoi_count_++;
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
        changed();
    }
}

} // namespace vpc
