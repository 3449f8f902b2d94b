// zep --list on Windows: the COM ports among the system's DOS device names, each with the
// driver's device behind it, then any other COMn that opens (a name the system does not
// list: Wine's links to Unix devices), and whether another program has each open.
#include <windows.h>

#include <stdlib.h>

#include <vector>

#include "windows/com_device.h"
#include "windows/com_device_list.h"
#include "windows/com_line.h"

namespace winhost {

namespace {

bool is_com_name(const char* name) {
    return com_device_path(name) != name;
}

const int most_com_ports = 256;

int port_number(const std::string& name) {
    return atoi(com_display_name(com_device_path(name)).c_str() + 3);
}

enum class PortState { free, busy, missing };

// Another program has the port when it cannot be opened for the reason a shared port gives.
PortState port_state(const std::string& name) {
    HANDLE h = CreateFileA(com_device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return PortState::free;
    }
    switch (problem_for_open_error(GetLastError())) {
    case host::DeviceProblem::busy:
        return PortState::busy;
    case host::DeviceProblem::missing:
        return PortState::missing;
    default:
        return PortState::free;
    }
}

std::vector<ComPortEntry> com_ports() {
    std::vector<ComPortEntry> ports;
    // The list of every DOS device name; it grows while devices come and go.
    std::vector<char> names(16384);
    DWORD length = 0;
    for (int tries = 0; tries < 6; tries++) {
        length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length > 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        names.resize(names.size() * 4);
    }
    for (DWORD i = 0; i < length && names[i];) {
        const char* name = &names[i];
        size_t size = strlen(name);
        if (is_com_name(name) && port_number(name) <= most_com_ports) {
            char target[512];
            DWORD got = QueryDosDeviceA(name, target, sizeof target);
            ports.push_back(ComPortEntry{com_display_name(com_device_path(name)),
                                         got > 0 ? std::string(target) : "", false});
        }
        i += static_cast<DWORD>(size) + 1;
    }
    return ports;
}

} // namespace

std::string list_com_ports() {
    std::vector<ComPortEntry> ports = com_ports();
    std::vector<bool> listed(most_com_ports + 1, false);
    for (ComPortEntry& port : ports) {
        port.busy = port_state(port.name) == PortState::busy;
        listed[port_number(port.name)] = true;
    }
    for (int n = 1; n <= most_com_ports; n++) {
        if (listed[n]) continue;
        std::string name = "COM" + std::to_string(n);
        PortState state = port_state(name);
        if (state != PortState::missing)
            ports.push_back(ComPortEntry{name, "", state == PortState::busy});
    }
    sort_com_ports(ports);
    return com_port_listing(ports);
}

} // namespace winhost
