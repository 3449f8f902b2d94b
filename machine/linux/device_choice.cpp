/*
 * Returns the first source that names a device, without looking whether it exists; error is set
 * only when the result is empty.
 */
#include "linux/device_choice.h"

#include <stdio.h>

namespace linuxhost {

std::string choose_device(const std::string& option, const char* environment,
                          const PortChoice& port, std::string& error) {
    if (!option.empty()) return option;
    if (environment && *environment) return environment;
    // 1 gives /dev/ttyS0 and 4 gives /dev/ttyS3; other numbers end in the error.
    if (port.com_port >= 1 && port.com_port <= 4)
        return "/dev/ttyS" + std::to_string(port.com_port - 1);
    char address[8];
    snprintf(address, sizeof address, "0x%X", port.base_address);
    error = std::string("a port at address ") + address +
            " has no Linux device of its own: name one with --device=PATH or ZEP_DEVICE";
    return "";
}

} // namespace linuxhost
