// zep --list against a tree of the test's own standing for /dev, /sys, /proc and /var/lock.
#include "linux/serial_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class Tree {
  public:
    Tree() {
        char pattern[] = "/tmp/zep-list-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~Tree() { system(("rm -rf " + root_).c_str()); }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    void file(const std::string& relative, const std::string& text = "") {
        system(("mkdir -p $(dirname " + path(relative) + ")").c_str());
        std::ofstream(path(relative)) << text;
    }
    void link(const std::string& relative, const std::string& target) {
        system(("mkdir -p $(dirname " + path(relative) + ")").c_str());
        symlink(target.c_str(), path(relative).c_str());
    }
    linuxhost::SystemRoots roots() const {
        linuxhost::SystemRoots r;
        r.dev = path("dev");
        r.sys = path("sys");
        r.proc = path("proc");
        r.lock = path("lock");
        return r;
    }

  private:
    std::string root_;
};

TEST(SerialList, ListsTheSerialDevicesAndWhoHasThem) {
    Tree t;
    // ttyS0 to ttyS3 and ttyS10 exist as the kernel makes them; only 0, 2 and 10 have a UART.
    for (const char* tty : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS10"})
        t.file(std::string("dev/") + tty);
    t.file("sys/class/tty/ttyS0/type", "4\n");
    t.file("sys/class/tty/ttyS1/type", "0\n");
    t.file("sys/class/tty/ttyS2/type", "4\n");
    t.file("sys/class/tty/ttyS10/type", "1\n");
    // ttyS3: no sysfs entry at all.
    for (const char* tty : {"ttyUSB1", "ttyUSB0", "ttyACM0", "tty0", "ttyprintk", "ttySX"})
        t.file(std::string("dev/") + tty);
    t.link("dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "../../ttyUSB0");
    t.link("dev/serial/by-id/usb-gone-if00", "../../ttyUSB7"); // unplugged
    // ttyUSB1's lock file has a live holder, ttyS2's a gone one; a process has ttyACM0 open.
    t.file("lock/LCK..ttyUSB1", "     " + std::to_string(getppid()) + "\n");
    t.file("lock/LCK..ttyS2", "999999999\n");
    t.file("proc/4242/fd/0");
    t.link("proc/4242/fd/5", t.path("dev/ttyACM0"));
    t.file("proc/self/fd/0");

    const std::string dev = t.path("dev");
    const std::string holder = std::to_string(getppid());
    EXPECT_EQ(linuxhost::format_device_list(linuxhost::list_serial_devices(t.roots())),
              dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0 -> " + dev + "/ttyUSB0  free\n" +
                  dev + "/ttyS0  free\n" + dev + "/ttyS2  free\n" + dev + "/ttyS10  free\n" + dev +
                  "/ttyUSB0  free\n" + dev + "/ttyUSB1  busy: process " + holder +
                  " holds its lock file\n" + dev + "/ttyACM0  busy: process 4242 has it open\n");
}

TEST(SerialList, NothingWhereThereIsNoDevice) {
    Tree t;
    t.file("dev/ttyS0");
    t.file("sys/class/tty/ttyS0/type", "0\n");
    EXPECT_TRUE(linuxhost::list_serial_devices(t.roots()).empty());
}

} // namespace
