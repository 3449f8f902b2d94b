// zep's request for a driver's lowest receive latency, against a sysfs folder of the test's
// own laid out as the kernel's (the tty's entry by device number and by name, a 16550's
// receive trigger on it, a USB adapter's latency timer on its port): each attribute is set
// to 1 while zep has the tty and put back as found, by restore() and by the fatal-signal
// path alike; those it may not write are one notice naming the cost and the commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "linux/serial_latency.h"
#include "linux/tty_restore.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/zep-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        chmod(name, 0755); // an ordinary user reads sysfs too
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        struct stat info;
        ASSERT_EQ(fstat(slave, &info), 0);
        // /sys/dev/char/M:m links to the device's folder, which /sys/class/tty names.
        std::string device = root + "/devices/port/ttyX";
        mkdir((root + "/devices").c_str(), 0755);
        mkdir((root + "/devices/port").c_str(), 0755);
        mkdir(device.c_str(), 0755);
        symlink((root + "/devices/port").c_str(), (device + "/device").c_str());
        mkdir((root + "/dev").c_str(), 0755);
        mkdir((root + "/dev/char").c_str(), 0755);
        symlink(device.c_str(), (root + "/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                                 std::to_string(minor(info.st_rdev)))
                                    .c_str());
        mkdir((root + "/class").c_str(), 0755);
        mkdir((root + "/class/tty").c_str(), 0755);
        symlink(device.c_str(), (root + "/class/tty/ttyX").c_str());
        trigger = root + "/class/tty/ttyX/rx_trig_bytes";
        timer = root + "/class/tty/ttyX/device/latency_timer";
    }
    void TearDown() override {
        close(slave);
        close(master);
        std::string command = "rm -rf " + root;
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string root, trigger, timer;
    int master = -1, slave = -1;
};

TEST_F(FakeSysfs, EachAttributeIsOneWhileHeldAndAsFoundAfter) {
    write_file(trigger, "8\n", 0644);
    write_file(timer, "16\n", 0644);
    linuxhost::SerialLatency latency(root);
    latency.lower(slave, "/dev/ttyX");
    EXPECT_TRUE(latency.notices().empty()) << latency.notices()[0];
    EXPECT_EQ(read_file(trigger), "1");
    EXPECT_EQ(read_file(timer), "1");
    latency.restore();
    EXPECT_EQ(read_file(trigger), "8");
    EXPECT_EQ(read_file(timer), "16");
}

TEST_F(FakeSysfs, AFatalSignalPutsTheAttributesBack) {
    write_file(trigger, "14\n", 0644);
    linuxhost::SerialLatency latency(root);
    latency.lower(slave, "/dev/ttyX");
    ASSERT_EQ(read_file(trigger), "1");
    linuxhost::tty_restore_all(); // what the handler of a fatal signal runs
    EXPECT_EQ(read_file(trigger), "14");
}

TEST_F(FakeSysfs, NothingToLowerIsNoNotice) {
    write_file(trigger, "1\n", 0644); // already as low as it goes; no timer at all
    linuxhost::SerialLatency latency(root);
    latency.lower(slave, "/dev/ttyX");
    EXPECT_TRUE(latency.notices().empty());
    EXPECT_EQ(read_file(trigger), "1\n"); // untouched
}

// Read-only, and written as an ordinary user (in a child, when the test runs as root), as
// the kernel's attributes are to one.
TEST_F(FakeSysfs, SettingsItMayNotWriteAreOneNoticeWithEveryCommand) {
    write_file(trigger, "8\n", 0444);
    write_file(timer, "16\n", 0444);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        linuxhost::SerialLatency latency(root);
        latency.lower(slave, "/dev/ttyX");
        std::string lines;
        for (const std::string& n : latency.notices()) lines += n + "\n";
        ssize_t written = write(pipe_ends[1], lines.data(), lines.size());
        _exit(written == static_cast<ssize_t>(lines.size()) ? 0 : 3);
    }
    close(pipe_ends[1]);
    std::string lines;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) lines.append(buffer, n);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // One line for both: what stays, what it costs, every command.
    EXPECT_EQ(lines, "/dev/ttyX: the driver's receive latency stays high (the UART's receive "
                     "trigger at 8 bytes (Permission denied); the adapter's latency timer at 16 "
                     "ms (Permission denied)): the modem's answers and its XOFF reach zep late, "
                     "so at high bit rates a probe answer can be missed and the modem's buffer "
                     "can overflow; to lower it, as root: echo 1 > " +
                         trigger + "; echo 1 > " + timer + "\n");
    EXPECT_EQ(read_file(trigger), "8\n");
    EXPECT_EQ(read_file(timer), "16\n");
}

} // namespace
