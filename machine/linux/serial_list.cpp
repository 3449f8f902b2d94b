/*
 * Builds the device list in two passes: first the by-id links in name order, then the ttys found
 * in the dev tree, sorted by family and number. An adapter with a by-id link therefore appears
 * twice, once under each name. Every entry goes through examined(), which looks for a lock file
 * first and for a process with the tty open second. Directories that cannot be read count as
 * empty, so the listing goes on without them.
 */
#include "linux/serial_list.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "linux/uucp_lock.h"

namespace linuxhost {

namespace {

// Names come in whatever order readdir() gives, so callers that show them sort them first.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The families in their order, each in the order of its numbers: ttyS2 before ttyS10.
const char* const families[] = {"ttyS", "ttyUSB", "ttyACM"};

bool numeric(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The family's index and the number for a serial tty's name; false for another name.
bool serial_name(const std::string& name, int& family, long& number) {
    for (int f = 0; f < 3; f++) {
        size_t length = strlen(families[f]);
        // The rest after the prefix must be digits only: ttyS10 gives family 0 and number 10,
        // while ttySAC0 leaves "AC0" and is refused. ttyUSB0 fails the ttyS prefix at its U and
        // matches on the next turn.
        if (name.compare(0, length, families[f]) != 0 || !numeric(name.substr(length))) continue;
        family = f;
        number = atol(name.c_str() + length);
        return true;
    }
    return false;
}

// Expects names that serial_name() accepts; two others would both stay at family 0, number 0 and
// compare as equal.
bool listing_order(const std::string& a, const std::string& b) {
    int family_a = 0, family_b = 0;
    long number_a = 0, number_b = 0;
    serial_name(a, family_a, number_a);
    serial_name(b, family_b, number_b);
    return family_a != family_b ? family_a < family_b : number_a < number_b;
}

std::string resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string result = real;
    free(real);
    return result;
}

// Whether the kernel found a UART for this ttyS: its port type is not 0 (unknown).
bool has_uart(const std::string& sys, const std::string& name) {
    std::ifstream type(sys + "/class/tty/" + name + "/type");
    int value = 0;
    return type >> value && value != 0;
}

// A process whose open files include the device (the ones this user may look at).
pid_t process_holding(const std::string& proc, const std::string& device) {
    for (const std::string& pid : entries(proc)) {
        if (!numeric(pid)) continue;
        const std::string fds = proc + "/" + pid + "/fd";
        // Another user's fd directory usually cannot be read and yields no entries, so such a
        // process is passed over and its device can be listed as free.
        for (const std::string& fd : entries(fds)) {
            char target[4096];
            ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            // readlink() adds no terminator, so the length bounds the text. The match is by exact
            // path, which is why a by-id name must be resolved before it gets here.
            if (std::string(target, static_cast<size_t>(n)) == device)
                return static_cast<pid_t>(atoi(pid.c_str()));
        }
    }
    return 0;
}

ListedDevice examined(const SystemRoots& roots, const std::string& path,
                      const std::string& target) {
    ListedDevice device;
    device.path = path;
    device.target = target;
    // Lock names and /proc links speak of the tty, not of the by-id link to it.
    const std::string tty = target.empty() ? path : target;
    device.holder = uucp_lock_holder(roots.lock + "/" + uucp_lock_name(tty));
    device.locked = device.holder != 0;
    // The walk through every process is made only when no lock file names a holder; a result of 0
    // then means free.
    if (!device.locked) device.holder = process_holding(roots.proc, tty);
    return device;
}

} // namespace

std::vector<ListedDevice> list_serial_devices(const SystemRoots& roots) {
    std::vector<ListedDevice> devices;
    const std::string by_id = roots.dev + "/serial/by-id";
    std::vector<std::string> links = entries(by_id);
    std::sort(links.begin(), links.end());
    for (const std::string& link : links) {
        std::string target = resolved(by_id + "/" + link);
        if (target.empty()) continue; // a dangling name: its adapter has gone
        devices.push_back(examined(roots, by_id + "/" + link, target));
    }
    std::vector<std::string> ttys;
    for (const std::string& name : entries(roots.dev)) {
        int family = 0;
        long number = 0;
        if (!serial_name(name, family, number)) continue;
        // Only the ttyS family is checked for a port type; ttyUSB and ttyACM names are listed as
        // they are found.
        if (family == 0 && !has_uart(roots.sys, name)) continue;
        ttys.push_back(name);
    }
    std::sort(ttys.begin(), ttys.end(), listing_order);
    for (const std::string& name : ttys)
        devices.push_back(examined(roots, roots.dev + "/" + name, ""));
    return devices;
}

std::string format_device_list(const std::vector<ListedDevice>& devices) {
    std::string text;
    for (const ListedDevice& d : devices) {
        text += d.path;
        if (!d.target.empty()) text += " -> " + d.target;
        if (d.holder == 0)
            text += "  free\n";
        else if (d.locked)
            text += "  busy: process " + std::to_string(d.holder) + " holds its lock file\n";
        else
            text += "  busy: process " + std::to_string(d.holder) + " has it open\n";
    }
    return text;
}

} // namespace linuxhost
