// Which COM port zep.exe opens: --device wins over ZEP_DEVICE, both over the program's /C
// switch (COM n is COMn). A port is named as Windows users know it (COM3, com12) or by its
// device path (\\.\COM12); CreateFile takes COM1 to COM9 by their plain names only, so every
// COMn goes to it as \\.\COMn.
#pragma once
#include <string>
#include <vector>

#include "front/port_choice.h"

namespace winhost {

// The path CreateFile opens: \\.\COMn for COMn in any case, any other name as given.
std::string com_device_path(const std::string& name);
// The name the messages show: COM12 for \\.\COM12, any other path as given.
std::string com_display_name(const std::string& path);

// The device's path, or "" with the reason in error.
std::string choose_com_device(const std::string& option, const char* environment,
                              const front::PortChoice& port, std::string& error);

struct ComPortEntry {
    std::string name;   // COM3
    std::string target; // the driver's device behind it (\Device\Serial0, \Device\VCP0)
    bool busy;          // another program has it open
};

// The ports' names in the order a user counts them: COM2 before COM10.
void sort_com_ports(std::vector<ComPortEntry>& ports);
// The lines of zep --list: each port, its device, and whether another program has it.
std::string com_port_listing(const std::vector<ComPortEntry>& ports);

} // namespace winhost
