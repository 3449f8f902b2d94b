// Whether a device can be the modem's line, found before the program asks anything or sends
// anything: it exists, it is a serial tty (not the pty multiplexer, not a console, not the
// terminal zep runs in), this user may open it, and no other program has it (an exclusive
// open, a lock, a lock file in /var/lock). The claim keeps the device's lock file, and a
// descriptor until the line has opened its own, so that nothing between sees it closed.
#pragma once
#include <string>
#include <vector>

#include "host/device_problem.h"
#include "linux/uucp_lock.h"

namespace linuxhost {

class DeviceClaim {
  public:
    explicit DeviceClaim(std::string lock_directory = "/var/lock") : lock_(lock_directory) {}
    ~DeviceClaim() { release(); }
    DeviceClaim(const DeviceClaim&) = delete;
    DeviceClaim& operator=(const DeviceClaim&) = delete;

    // The problem that keeps path from being used, with its one line in message; none when
    // the device is claimed (notices then holds what the user should know, such as a lock
    // directory that is not writable).
    host::DeviceProblem claim(const std::string& path, std::string& message);
    const std::vector<std::string>& notices() const { return notices_; }
    // The line has its own descriptor now.
    void line_opened();
    // The lock file removed, the descriptor closed; safe to call more than once.
    void release();

  private:
    host::DeviceProblem check_path(const std::string& path, std::string& detail);
    host::DeviceProblem check_open(const std::string& path, std::string& detail);

    UucpLock lock_;
    int probe_ = -1;
    std::vector<std::string> notices_;
};

} // namespace linuxhost
