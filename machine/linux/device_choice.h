// Which tty zep opens: --device wins over ZEP_DEVICE, both over the program's /C switch
// (COM n is /dev/ttyS<n-1>).
#pragma once
#include <string>

#include "front/port_choice.h"

namespace linuxhost {

using front::PortChoice;

// The device's path, or "" with the reason in error.
std::string choose_device(const std::string& option, const char* environment,
                          const PortChoice& port, std::string& error);

} // namespace linuxhost
