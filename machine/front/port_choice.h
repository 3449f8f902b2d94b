// The port a real flasher's run will use, read from the program's own switches before it
// runs, and the PC's UARTs around it: the same for every host that binds a UART to a real
// device (a tty, a COM port).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "vpc/machine_config.h"

namespace front {

struct PortChoice {
    bool reaches_port = false; // the switches parse whole: the run will open the port
    uint8_t com_port = 2;      // 1 to 4, 5 for an address of /A
    uint16_t base_address = 0x2F8;
    uint8_t irq = 3;
};

// The program's switches read as the program will read them, without its output.
PortChoice read_port_switches(const std::vector<std::string>& switches);

// The PC's UARTs: the COM ports, the program's own address added when /A names another;
// none at the program's address when its device could not be had, as on a PC without one.
std::vector<vpc::UartSpec> pc_uarts(const PortChoice& port, bool line_there);

} // namespace front
