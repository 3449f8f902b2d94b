// The simulated modem wired to one UART's line of the virtual PC, in virtual time.
#pragma once
#include <stdint.h>

#include "modem/modem_on_line.h"
#include "vpc/machine.h"

namespace sim {

class ModemAttachment : public vpc::LinePeer, public modem::ModemLink {
  public:
    ModemAttachment(vpc::Machine& machine, uint16_t uart_base, const modem::ModemOptions& options);
    ~ModemAttachment() override;
    ModemAttachment(const ModemAttachment&) = delete;
    ModemAttachment& operator=(const ModemAttachment&) = delete;

    const modem::ModemRecord& record() const { return modem_.record(); }

    // vpc::LinePeer
    void on_char(const vpc::LineChar& c) override;
    // modem::ModemLink
    uint64_t now_ns() const override;
    void transmit(uint8_t byte, uint32_t bit_rate) override;
    uint64_t transmit_idle_at() const override;
    void wake_at(uint64_t t_ns) override;

  private:
    vpc::Machine& machine_;
    uint16_t uart_base_;
    uint64_t pending_wake_ = 0;
    modem::ModemOnLine modem_; // last: it may use the link while it is built
};

} // namespace sim
