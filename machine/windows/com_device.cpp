/*
 * Maps port names to device paths and back, picks the port to open, and orders and prints the port
 * list. Names are compared by the number after COM, with the device prefix stripped first, so com3
 * and \\.\COM3 mean one port.
 */
#include "windows/com_device.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>

namespace winhost {

namespace {

const char device_prefix[] = "\\\\.\\";

// The port's number when name is COMn (any case, n from 1 to 255), else 0.
int com_number(const std::string& name) {
    // COM and one to three digits: this keeps the indexing below in range and n at 999 or less.
    if (name.size() < 4 || name.size() > 6) return 0;
    // A leading zero is refused, so COM0 and COM03 are not port numbers.
    if (toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        toupper(static_cast<unsigned char>(name[2])) != 'M' || name[3] == '0')
        return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); i++) {
        if (!isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= 255 ? n : 0;
}

std::string without_prefix(const std::string& name) {
    return name.compare(0, 4, device_prefix) == 0 ? name.substr(4) : name;
}

} // namespace

std::string com_device_path(const std::string& name) {
    int n = com_number(without_prefix(name));
    return n ? device_prefix + ("COM" + std::to_string(n)) : name;
}

std::string com_display_name(const std::string& path) {
    int n = com_number(without_prefix(path));
    return n ? "COM" + std::to_string(n) : path;
}

std::string choose_com_device(const std::string& option, const char* environment,
                              const front::PortChoice& port, std::string& error) {
    // The option and the environment are not checked here: a name that is not COMn goes on as
    // given. An empty variable counts as unset.
    if (!option.empty()) return com_device_path(option);
    if (environment && *environment) return com_device_path(environment);
    if (port.com_port >= 1 && port.com_port <= 4)
        return com_device_path("COM" + std::to_string(port.com_port));
    char address[8];
    snprintf(address, sizeof address, "0x%X", port.base_address);
    error = std::string("a port at address ") + address +
            " has no COM port of its own: name one with --device=COMn or ZEP_DEVICE";
    return "";
}

void sort_com_ports(std::vector<ComPortEntry>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const ComPortEntry& a, const ComPortEntry& b) {
        int na = com_number(a.name), nb = com_number(b.name);
        // Both numbers are nonzero here; past this test at least one name is not COMn, and two
        // such names compare as text.
        if (na && nb) return na < nb;
        if (na != nb) return na != 0; // COM ports first, then any other name
        return a.name < b.name;
    });
}

std::string com_port_listing(const std::vector<ComPortEntry>& ports) {
    if (ports.empty()) return "no COM ports\n";
    std::string text;
    for (size_t i = 0; i < ports.size(); i++) {
        std::string line = ports[i].name;
        // Targets line up at column 8: COM3 gets four spaces, COM12 three, and a name of eight or
        // more characters one.
        if (!ports[i].target.empty())
            line += std::string(line.size() < 8 ? 8 - line.size() : 1, ' ') + ports[i].target;
        if (ports[i].busy) line += "  (busy)";
        text += line + "\n";
    }
    return text;
}

} // namespace winhost
