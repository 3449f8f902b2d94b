// The serial devices of this machine, for zep --list: the stable names under
// /dev/serial/by-id with the ttys they point at, the ttyS* that have a UART (the kernel makes
// ttyS0 to ttyS3 whether or not a port is there; sysfs gives the port type), and the USB
// adapters (ttyUSB*, ttyACM*), each with whether another program has it.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace linuxhost {

// Where the system's trees are; a test gives a fixture tree of its own.
struct SystemRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string lock = "/var/lock";
};

struct ListedDevice {
    std::string path;
    std::string target;  // where a by-id name points; empty for a tty itself
    pid_t holder = 0;    // a process that has it open or holds its lock file
    bool locked = false; // the holder is known from the lock file
};

std::vector<ListedDevice> list_serial_devices(const SystemRoots& roots);

// One line each: "PATH [-> TARGET]  free" or "... busy: ...".
std::string format_device_list(const std::vector<ListedDevice>& devices);

} // namespace linuxhost
