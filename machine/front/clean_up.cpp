/*
 * Takes a snapshot of the machine when constructed and compares the machine with it in check(),
 * turning each difference into one line of text. The constructor must therefore run before the
 * program and check() after it, on the same machine, which is held by reference. Vectors, mask
 * bits and the break setting are compared with the snapshot, while the cursor, the open files and
 * the interrupt flag are held to fixed expectations.
 */
#include "front/clean_up.h"

#include "serial/port_settings.h"

namespace front {

namespace {

const uint8_t checked_vectors[] = {0x09, 0x1C, 0x24, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

} // namespace

CleanUpCheck::CleanUpCheck(vpc::Machine& machine)
    : machine_(machine), master_mask_(machine.pic().mask()),
      slave_mask_(machine.slave_pic().mask()), break_checking_(machine.dos().break_checking()) {
    static_assert(sizeof checked_vectors == vector_count, "one saved vector for each checked");
    for (unsigned i = 0; i < vector_count; i++) before_[i] = machine_.vector(checked_vectors[i]);
}

CleanUp CleanUpCheck::check() const {
    CleanUp c;
    vpc::Machine& machine = machine_;
    for (unsigned i = 0; i < vector_count; i++) {
        if (machine.vector(checked_vectors[i]) != before_[i])
            c.failures.push_back("vector " + std::to_string(checked_vectors[i]) + " not restored");
    }
    // The low three bits of the IRQ number pick its bit in a mask: IRQ 3 gives 0x08. Other mask
    // bits may change without being reported.
    const uint8_t irq_bit = static_cast<uint8_t>(1u << (PortSettings.irq & 7));
    if (((machine.pic().mask() ^ master_mask_) & irq_bit) != 0)
        c.failures.push_back("IRQ " + std::to_string(PortSettings.irq) + "'s mask bit changed");
    // On an AT the bus's IRQ 2 is IRQ 9 at the slave; the master's IRQ 2 is the cascade.
    if (PortSettings.irq == 2 && machine.has_second_pic() &&
        ((machine.slave_pic().mask() ^ slave_mask_) & 0x02) != 0)
        c.failures.push_back("IRQ 9's mask bit changed");
    if (machine.dos().break_checking() != break_checking_)
        c.failures.push_back(std::string("Ctrl-Break checking left ") +
                             (break_checking_ ? "off" : "on"));
    if (!machine.screen().cursor_visible()) c.failures.push_back("cursor left hidden");
    if (machine.dos().open_files() != 0) c.failures.push_back("a file left open");
    if (!machine.interrupt_flag()) c.failures.push_back("interrupts left off");
    return c;
}

} // namespace front
