// The simulated modem as the PC's line reaches it: every character, both ways, passes the
// line's faults first. This is what a virtual PC or a pty wires to.
#pragma once
#include <stdint.h>

#include "modem/line_faults.h"
#include "modem/modem_link.h"
#include "modem/modem_options.h"
#include "modem/sim_modem.h"

namespace modem {

class ModemOnLine : private ModemLink {
  public:
    ModemOnLine(ModemLink& line, const ModemOptions& options);
    ModemOnLine(const ModemOnLine&) = delete;
    ModemOnLine& operator=(const ModemOnLine&) = delete;

    // A whole character from the PC at bit_rate; its stop bit ended at end_ns.
    void on_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns);
    void on_timer(uint64_t now_ns) { modem_.on_timer(now_ns); }

    const ModemRecord& record() const { return modem_.record(); }
    uint32_t listening_rate() const { return modem_.listening_rate(); }

  private:
    // ModemLink, as the modem sees the line
    uint64_t now_ns() const override { return line_.now_ns(); }
    void transmit(uint8_t byte, uint32_t bit_rate) override;
    uint64_t transmit_idle_at() const override { return line_.transmit_idle_at(); }
    void wake_at(uint64_t t_ns) override { line_.wake_at(t_ns); }
    void milestone(const MilestoneEvent& event) override { faults_.milestone(event); }

    ModemLink& line_;
    LineFaults faults_;
    SimModem modem_; // last: it may use the line while it is built
};

} // namespace modem
