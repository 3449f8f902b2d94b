/*
 * Holds the shared serial settings; the initialiser and port_settings_init must keep the same
 * values.
 */
#include "serial/port_settings.h"

PortSettingsRecord PortSettings = {2, 0x2F8, 3, 576, 2};

void port_settings_init() {
    PortSettings.com_port = 2;
    PortSettings.base_address = 0x2F8;
    PortSettings.irq = 3;
    PortSettings.rate_hundreds = 576;
    PortSettings.divisor = 2;
}
