/*
 * Lowers a serial driver's receive delay through two routes, the TIOCSSERIAL flag and sysfs
 * attributes, and remembers every old value it replaced. Each setting is written, then read back,
 * and only a confirmed change is recorded for restore() and registered with tty_restore. Settings
 * that refuse are gathered into a single notice with the commands to run by hand. The descriptor
 * given to lower() is borrowed and must stay open until restore() has run.
 */
#include "linux/serial_latency.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "linux/tty_restore.h"

namespace linuxhost {

namespace {

// The attribute's value as the driver reports it, without its line end; false if it
// cannot be read (no such attribute: the driver has nothing to lower there).
bool read_attribute(const std::string& path, std::string& value) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[32];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    // An empty attribute counts as unreadable, as does one holding only line ends and spaces.
    if (n <= 0) return false;
    value.assign(buffer, static_cast<size_t>(n));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return !value.empty();
}

// 0 when written, else the errno.
int write_attribute(const std::string& path, const std::string& value) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    ssize_t n = write(fd, value.data(), value.size());
    // errno is taken before close(), which could change it; a short write has no errno of its own
    // and is reported as EIO.
    int error = n == static_cast<ssize_t>(value.size()) ? 0 : (n < 0 ? errno : EIO);
    ::close(fd);
    return error;
}

} // namespace

void SerialLatency::lower(int fd, const std::string& path) {
    // Must come before fd_ is replaced: the old settings go back through the previous descriptor.
    restore();
    notices_.clear();
    kept_.clear();
    commands_.clear();
    fd_ = fd;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return;
    // The tty's own sysfs entry, named as users know it (/sys/class/tty/ttyS1).
    std::string device = sysfs_ + "/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                         std::to_string(minor(info.st_rdev));
    char resolved[PATH_MAX];
    // The device-number entry is a link, so for 4:65 the resolved path can end in /ttyS1. The name
    // keeps its slash and completes the class path; if that path does not exist, the numbered
    // entry is used.
    if (realpath(device.c_str(), resolved)) {
        const char* name = strrchr(resolved, '/');
        std::string by_class = sysfs_ + "/class/tty" + name;
        if (access(by_class.c_str(), F_OK) == 0) device = by_class;
    }

    // The driver's low-latency flag: an ordinary user may set it, and a USB adapter's
    // driver turns it into a latency timer of 1 ms.
    serial_struct serial = {};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        old_serial_ = serial;
        if (!(serial.flags & ASYNC_LOW_LATENCY)) {
            serial.flags |= ASYNC_LOW_LATENCY;
            // Asks again after setting, because a driver can accept the call and still leave the
            // flag off.
            serial_struct now = {};
            if (ioctl(fd, TIOCSSERIAL, &serial) == 0 && ioctl(fd, TIOCGSERIAL, &now) == 0 &&
                (now.flags & ASYNC_LOW_LATENCY)) {
                serial_changed_ = true;
                tty_restore_register_serial(fd, old_serial_);
            } else {
                kept_.push_back(std::string("its low-latency mode off (") + strerror(errno) + ")");
                commands_.push_back("setserial " + path + " low_latency");
            }
        }
    }
    lower_attribute(device + "/rx_trig_bytes", "the UART's receive trigger at ", " bytes");
    lower_attribute(device + "/device/latency_timer", "the adapter's latency timer at ", " ms");
    if (kept_.empty()) return;
    std::string line = path + ": the driver's receive latency stays high (";
    for (size_t i = 0; i < kept_.size(); i++) line += (i ? "; " : "") + kept_[i];
    line += "): the modem's answers and its XOFF reach zep late, so at high bit rates a "
            "probe answer can be missed and the modem's buffer can overflow; to lower it, as "
            "root: ";
    for (size_t i = 0; i < commands_.size(); i++) line += (i ? "; " : "") + commands_[i];
    notices_.push_back(line);
}

bool SerialLatency::lower_attribute(const std::string& attribute, const char* what,
                                    const char* unit) {
    std::string old_value;
    if (!read_attribute(attribute, old_value)) return false; // the driver has none
    // Already at its lowest, perhaps through the flag set just before, so there is nothing to
    // record or undo here.
    if (old_value == "1") return true;
    int error = write_attribute(attribute, "1");
    std::string now;
    if (error == 0 && read_attribute(attribute, now) && now == "1") {
        int slot = tty_restore_register_attribute(attribute.c_str(), old_value.c_str());
        changed_.push_back({attribute, old_value, slot});
        return true;
    }
    if (error == 0) write_attribute(attribute, old_value); // it took another value: undo
    kept_.push_back(what + old_value + unit + " (" +
                    (error ? strerror(error) : "the driver kept it") + ")");
    commands_.push_back("echo 1 > " + attribute);
    return false;
}

void SerialLatency::restore() {
    while (!changed_.empty()) {
        const Attribute& a = changed_.back();
        // The table entry is dropped only after the old value is written, so a fatal signal in
        // between still finds it. The reference a dies with pop_back(), which therefore comes
        // last.
        write_attribute(a.path, a.old_value);
        tty_restore_unregister_attribute(a.slot);
        changed_.pop_back();
    }
    if (serial_changed_) {
        // The flag was changed before the attributes, so it goes back after them.
        ioctl(fd_, TIOCSSERIAL, &old_serial_);
        tty_restore_unregister_serial(fd_);
        serial_changed_ = false;
    }
}

} // namespace linuxhost
