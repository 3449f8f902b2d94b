// The lock files that serial programs on Linux leave for each other in /var/lock: LCK..NAME
// for /dev/NAME, holding the holder's PID in ASCII. A lock whose PID is gone is stale and is
// taken over; a lock directory zep may not write in is said once, and the run goes on.
#pragma once
#include <sys/types.h>

#include <string>

namespace linuxhost {

// The lock file's name for a device: LCK..ttyUSB0 for /dev/ttyUSB0 and for a link to it,
// LCK..pts_3 for /dev/pts/3; a path outside /dev gives its last name.
std::string uucp_lock_name(const std::string& device_path);

// The PID that holds the lock file at path, or 0 when there is none or its holder is gone.
pid_t uucp_lock_holder(const std::string& lock_path);

class UucpLock {
  public:
    explicit UucpLock(std::string directory = "/var/lock") : directory_(std::move(directory)) {}
    ~UucpLock() { release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    enum class Outcome { taken, busy, not_writable };
    // Takes the device's lock file. busy: message names the holder; not_writable: message
    // says that the run goes on without one (empty when there is no lock directory at all).
    Outcome take(const std::string& device_path, std::string& message);
    // Removes the lock file if it is still this process's; also done at every way out.
    void release();
    const std::string& path() const { return path_; }

  private:
    std::string directory_;
    std::string path_;
    bool held_ = false;
};

} // namespace linuxhost
