#pragma once
#include <stdint.h>

#include "modem/modem_record.h"

namespace modem {

// What the modem's surroundings give it. The simulation wires it to the virtual PC's serial
// line in virtual time; a stand-alone program wires it to a pty or TCP socket in real time.
class ModemLink {
  public:
    virtual ~ModemLink() = default;
    virtual uint64_t now_ns() const = 0;
    // Queue one character for the line at bit_rate. The link sends queued characters in order,
    // each taking 10 bit times (start, 8 data, stop), back to back.
    virtual void transmit(uint8_t byte, uint32_t bit_rate) = 0;
    // When the last queued character will have left the line (now_ns() if nothing is queued).
    virtual uint64_t transmit_idle_at() const = 0;
    // Ask for one call of SimModem::on_timer at time t (or as soon after as possible). A new
    // request replaces the previous one; the modem keeps its own list of deadlines.
    virtual void wake_at(uint64_t t_ns) = 0;
    // Where the modem has got to, for whatever watches the line: line faults count from here.
    virtual void milestone(const MilestoneEvent&) {}
};

} // namespace modem
