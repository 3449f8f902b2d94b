// The lowest receive latency a serial driver offers, asked for while zep has the tty and put
// back as found when it lets go. A 16550 holds a lone received byte until its FIFO trigger
// fills or four character times pass, and a USB adapter holds what it received until its
// latency timer runs out: either way the modem's answers and its XOFF reach the program
// late, and at high rates a probe answer is missed or the modem's buffer overflows.
#pragma once
#include <linux/serial.h>

#include <string>
#include <vector>

namespace linuxhost {

class SerialLatency {
  public:
    // sysfs is where the driver's attributes are looked for (a test gives its own folder).
    explicit SerialLatency(std::string sysfs = "/sys") : sysfs_(std::move(sysfs)) {}
    ~SerialLatency() { restore(); }
    SerialLatency(const SerialLatency&) = delete;
    SerialLatency& operator=(const SerialLatency&) = delete;

    // Lowers what fd's driver lets it lower: the low-latency flag, a 16550's receive trigger
    // of 1 byte, a USB adapter's latency timer of 1 ms. What the driver has but would not
    // lower is one line in notices(), however many settings: what stays high, what it
    // costs, and the commands that lower it by hand.
    void lower(int fd, const std::string& path);
    // Puts back what lower() changed, newest first. A fatal signal does it through
    // tty_restore_all().
    void restore();
    const std::vector<std::string>& notices() const { return notices_; }

  private:
    struct Attribute {
        std::string path;
        std::string old_value;
        int slot; // its entry in tty_restore's table
    };
    bool lower_attribute(const std::string& path, const char* what, const char* unit);

    std::string sysfs_;
    int fd_ = -1;
    bool serial_changed_ = false;
    serial_struct old_serial_ = {};
    std::vector<Attribute> changed_;
    std::vector<std::string> notices_;
    // What stayed high, each with why, and the commands that would lower them.
    std::vector<std::string> kept_, commands_;
};

} // namespace linuxhost
