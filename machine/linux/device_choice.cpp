#include "linux/device_choice.h"

#include <stdio.h>

#include "control/program_state.h"
#include "control/switches.h"
#include "serial/port_settings.h"

namespace linuxhost {

PortChoice read_port_switches(const std::vector<std::string>& switches) {
    PortChoice choice;
    program_state_init();
    choice.reaches_port = true;
    for (const std::string& s : switches) {
        char letter = s.size() > 1 ? static_cast<char>(s[1] & ~0x20) : 0;
        // The usage text and the title screen draw: the run ends there, without the port.
        if (s[0] == '/' && (letter == '?' || s[1] == '?' || letter == 'N')) {
            choice.reaches_port = false;
            break;
        }
        if (parse_switch(s.c_str()) != 2) {
            choice.reaches_port = false;
            break;
        }
    }
    choice.com_port = PortSettings.com_port;
    choice.base_address = PortSettings.base_address;
    choice.irq = PortSettings.irq;
    program_state_init();
    return choice;
}

std::string choose_device(const std::string& option, const char* environment,
                          const PortChoice& port, std::string& error) {
    if (!option.empty()) return option;
    if (environment && *environment) return environment;
    if (port.com_port >= 1 && port.com_port <= 4)
        return "/dev/ttyS" + std::to_string(port.com_port - 1);
    char address[8];
    snprintf(address, sizeof address, "0x%X", port.base_address);
    error = std::string("a port at address ") + address +
            " has no Linux device of its own: name one with --device=PATH or ZEP_DEVICE";
    return "";
}

} // namespace linuxhost
