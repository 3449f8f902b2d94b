// The command line is outside input: any bytes, split at NUL into arguments and
// parsed in order as the run does, must leave the settings in a state the
// driver can use and give one of the switch statuses.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/switches.h"
#include "serial/port_settings.h"
#include "status/run_state.h"
#include "vpc/machine.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool known_rate(uint16_t rate_hundreds, uint8_t divisor) {
    for (const BitRateEntry& entry : bit_rates)
        if (entry.rate_hundreds == rate_hundreds && entry.divisor == divisor) return true;
    return false;
}

bool accepted_irq(uint8_t irq) {
    return irq == 2 || irq == 3 || irq == 4 || irq == 5 || irq == 7;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }

    // The title screen waits for a key: the machine hands over its stuck key.
    vpc::Machine machine;
    machine.bind();
    port_settings_init();
    run_state_init();
    switches_init();

    StatusCode status = 2;
    for (const std::string& argument : arguments) {
        status = parse_switch(argument.c_str());
        if (status != 2) break;
    }

    require(status >= 2 && status <= 12);
    require(PortSettings.com_port >= 1 && PortSettings.com_port <= 5);
    require(accepted_irq(PortSettings.irq));
    require(known_rate(PortSettings.rate_hundreds, PortSettings.divisor));
    require(verbose == 0 || verbose == 1);
    require(no_prompt == 0 || no_prompt == 1);
    if (PortSettings.com_port != 5) {
        const ComPortEntry& row = com_ports[PortSettings.com_port - 1];
        require(PortSettings.base_address == row.base_address && PortSettings.irq == row.irq);
    }
    // Only the usage text writes to standard output here.
    require(machine.dos().stdout_raw().empty() || status == 3);
    return 0;
}
