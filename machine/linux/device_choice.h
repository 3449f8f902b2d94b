// Which tty zep opens, and whether the run will reach the port at all: --device wins over
// ZEP_DEVICE, both over the program's /C switch (COM n is /dev/ttyS<n-1>).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace linuxhost {

struct PortChoice {
    bool reaches_port = false; // the switches parse whole: the run will open the port
    uint8_t com_port = 2;      // 1 to 4, 5 for an address of /A
    uint16_t base_address = 0x2F8;
    uint8_t irq = 3;
};

// The program's switches read as the program will read them, without its output.
PortChoice read_port_switches(const std::vector<std::string>& switches);

// The device's path, or "" with the reason in error.
std::string choose_device(const std::string& option, const char* environment,
                          const PortChoice& port, std::string& error);

} // namespace linuxhost
