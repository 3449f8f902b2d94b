// The simulated modem as the PC's line reaches it: every character, both ways, passes the
// line's faults first. This is what a virtual PC or a pty wires to.
#pragma once
#include <stdint.h>

#include <deque>
#include <optional>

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
    void on_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
        // A line with no faults holds nothing back: each character goes straight on, once.
        if (faults_.clean()) {
            faults_.count(LineDirection::to_modem);
            modem_->on_char(byte, bit_rate, end_ns);
            return;
        }
        on_char_faulted(byte, bit_rate, end_ns);
    }
    // The time the line was asked for has come.
    void on_timer(uint64_t now_ns);

    const ModemRecord& record() const { return modem_->record(); }
    uint32_t listening_rate() const { return modem_->listening_rate(); }

  private:
    static constexpr uint64_t never = ~uint64_t{0};

    // Characters a delay holds back, the one delayed first; they go on together, in order.
    struct Held {
        std::deque<LineOutcome> chars;
        uint64_t release_ns = never;
    };

    // ModemLink, as the modem sees the line
    uint64_t now_ns() const override { return line_.now_ns(); }
    void transmit(uint8_t byte, uint32_t bit_rate) override;
    uint64_t transmit_idle_at() const override;
    void wake_at(uint64_t t_ns) override;
    void milestone(const MilestoneEvent& event) override;

    void on_char_faulted(uint8_t byte, uint32_t bit_rate, uint64_t end_ns);
    void to_pc(const LineOutcome& c);
    void to_modem(const LineOutcome& c, uint64_t end_ns);
    void ask_line_for_time();
    void restart_modem(uint32_t deaf_ms);

    ModemLink& line_;
    const ModemOptions options_; // a restarted modem is built from them again
    LineFaults faults_;
    Held held_to_pc_;
    Held held_to_modem_;
    uint64_t modem_wake_ns_ = never; // the modem's own request
    std::optional<SimModem> modem_;  // last: it may use the line while it is built
};

} // namespace modem
