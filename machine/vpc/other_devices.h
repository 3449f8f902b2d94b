// What answers at the ports that no UART, 8259 or keyboard controller covers: a printer
// port (LPT 1 at 0x378) and a VGA's registers at 0x3C0-0x3CF, as a program that takes one
// of them for a UART sees them. Anything else reads 0xFF: nothing drives the bus.
#pragma once
#include <stdint.h>

namespace vpc {

class OtherDevices {
  public:
    OtherDevices();
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);

  private:
    // A register that reads back what was written (its bits in `mask`), or a fixed value.
    struct Register {
        uint16_t port;
        uint8_t value;
        uint8_t mask; // 0: the register reads `value` whatever was written
    };
    static const int register_count = 12;
    Register registers_[register_count];
    Register* find(uint16_t port);
    const Register* find(uint16_t port) const;
};

} // namespace vpc
