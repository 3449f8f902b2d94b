#include "vpc/other_devices.h"

namespace vpc {

namespace {
const uint8_t nothing_answers = 0xFF;
const uint16_t vga_misc_output_write = 0x3C2;
const uint16_t vga_misc_output_read = 0x3CC;
} // namespace

OtherDevices::OtherDevices()
    : registers_{
          // The printer port: its data latch; its status with no printer (not busy, no error,
          // not selected); its control latch, bits 0-5, as the BIOS leaves it (select, not
          // initialising). A UART's IIR there reads the control register: bit 0 clear.
          {0x378, 0x00, 0xFF},
          {0x379, 0x7F, 0x00},
          {0x37A, 0x0C, 0x3F},
          // The VGA: attribute index, attribute data, input status 0 (switch sense; writes go
          // to the miscellaneous output register instead), the enable register, the sequencer's
          // index and data, the DAC's pixel mask, state, write index and data, feature control
          // and the miscellaneous output register as read.
          {0x3C0, 0x20, 0x3F},
          {0x3C1, 0x00, 0x00},
          {0x3C2, 0x10, 0x00},
          {0x3C3, 0x01, 0x01},
          {0x3C4, 0x00, 0x07},
          {0x3C5, 0x03, 0xFF},
          {0x3C6, 0xFF, 0xFF},
          {0x3C8, 0x00, 0xFF},
          {0x3CC, 0x67, 0x00},
      } {}

OtherDevices::Register* OtherDevices::find(uint16_t port) {
    for (Register& r : registers_)
        if (r.port == port) return &r;
    return nullptr;
}

const OtherDevices::Register* OtherDevices::find(uint16_t port) const {
    for (const Register& r : registers_)
        if (r.port == port) return &r;
    return nullptr;
}

uint8_t OtherDevices::read(uint16_t port) const {
    const Register* r = find(port);
    return r ? r->value : nothing_answers;
}

void OtherDevices::write(uint16_t port, uint8_t value) {
    Register* r = find(port == vga_misc_output_write ? vga_misc_output_read : port);
    if (port == vga_misc_output_write) {
        r->value = value;
        return;
    }
    if (r && r->mask) r->value = static_cast<uint8_t>(value & r->mask);
}

} // namespace vpc
