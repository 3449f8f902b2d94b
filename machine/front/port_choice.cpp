/*
 * Runs the switch parser of the program itself over the caller's strings to learn which port a run
 * would open, then lists the PC's UARTs around that port.
 */
#include "front/port_choice.h"

#include "control/port_switches.h"

namespace front {

PortChoice read_port_switches(const std::vector<std::string>& switches) {
    std::vector<const char*> texts;
    // These pointers borrow from switches, which must stay unchanged until the parse below is
    // done.
    for (const std::string& s : switches) texts.push_back(s.c_str());
    PortSettingsRecord port{};
    PortChoice choice;
    choice.reaches_port = switches_reach_port(static_cast<int>(texts.size()), texts.data(), port);
    choice.com_port = port.com_port;
    choice.base_address = port.base_address;
    choice.irq = port.irq;
    return choice;
}

namespace {
const vpc::UartSpec com_uarts[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
} // namespace

std::vector<vpc::UartSpec> pc_uarts(const PortChoice& port, bool line_there) {
    std::vector<vpc::UartSpec> uarts;
    bool listed = false;
    for (const vpc::UartSpec& u : com_uarts) {
        if (u.base == port.base_address) {
            listed = true;
            if (!line_there) continue;
        }
        uarts.push_back(u);
    }
    // A base of 0x300 matches no table entry, so it comes fifth with the parsed irq; a listed base
    // keeps the table's irq.
    if (!listed && line_there) uarts.push_back(vpc::UartSpec{port.base_address, port.irq});
    return uarts;
}

} // namespace front
