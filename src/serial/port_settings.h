// The program-wide serial settings. The switch parser fills them; the driver
// reads the base address, the IRQ and the divisor.
#pragma once
#include <stdint.h>

struct PortSettingsRecord {
    uint8_t com_port;       // 1 to 4, 5 = custom
    uint16_t base_address;  // I/O address of the UART's register 0
    uint8_t irq;            // line on the master 8259
    uint16_t rate_hundreds; // bit rate / 100
    uint8_t divisor;        // 115200 / bit rate
};

extern PortSettingsRecord PortSettings;

// Puts the settings back to their values at program start (COM 2, 57600 bit/s).
void port_settings_init();
