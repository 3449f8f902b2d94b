// Which devices zep refuses, and why, before it sends anything.
#include "linux/device_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using host::DeviceProblem;

// Claims devices through linuxhost::DeviceClaim and checks both the problem returned and the exact
// message. Each test gets a fresh pseudo-terminal as the serial device and a temporary folder in
// place of the system's lock folder. The tests cover paths that are no serial line, the caller's
// own terminal, devices held by others, and how long a successful claim keeps its lock file.
class DeviceClaimTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/zep-claim-XXXXXX";
        folder_ = mkdtemp(pattern);
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        pty_ = ttyname(slave_);
    }
    void TearDown() override {
        close(slave_);
        close(master_);
        system(("rm -rf " + folder_).c_str());
    }
    DeviceProblem claim(const std::string& path, std::string& message) {
        // The claim object is destroyed on return, so only the result reaches the caller; a test
        // that needs a claim to last makes its own object.
        linuxhost::DeviceClaim device(folder_);
        return device.claim(path, message);
    }
    std::string folder_, pty_;
    int master_ = -1, slave_ = -1;
};

TEST_F(DeviceClaimTest, RefusesWhatIsNoSerialLine) {
    std::ofstream(folder_ + "/file") << "x";
    struct {
        std::string path;
        DeviceProblem problem;
        std::string message;
    } cases[] = {
        {"/nonexistent/ttyUSB9", DeviceProblem::missing,
         "/nonexistent/ttyUSB9: no such serial device: name the modem's port with "
         "--device=PATH (zep --list shows them)"},
        {folder_, DeviceProblem::not_serial, folder_ + ": not a serial device (a directory)"},
        {folder_ + "/file", DeviceProblem::not_serial,
         folder_ + "/file: not a serial device (a regular file)"},
        {"/dev/null", DeviceProblem::not_serial, "/dev/null: not a serial device (not a terminal)"},
        {"/dev/ptmx", DeviceProblem::pty_master,
         "/dev/ptmx: the pty multiplexer, not a line: name the pty's own /dev/pts/N"},
        {"/dev/tty", DeviceProblem::own_terminal,
         "/dev/tty: the terminal zep runs in, not a modem's line"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(claim(c.path, message), c.problem) << c.path;
        EXPECT_EQ(message, c.message);
    }
}

// Standard input is the pty: by any name, it is the caller's own terminal.
TEST_F(DeviceClaimTest, KnowsTheCallersTerminalByItsDeviceNumber) {
    std::string message;
    // With the usual standard input the pty is accepted, so the refusals below come from the dup2
    // alone.
    ASSERT_EQ(claim(pty_, message), DeviceProblem::none) << message;
    symlink(pty_.c_str(), (folder_ + "/link").c_str());
    int saved_stdin = dup(STDIN_FILENO);
    dup2(slave_, STDIN_FILENO);
    // Results are kept and compared only after standard input is back, so a failed expectation
    // cannot leave the pty in its place.
    DeviceProblem by_path = claim(pty_, message);
    DeviceProblem by_link = claim(folder_ + "/link", message);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(by_path, DeviceProblem::own_terminal);
    EXPECT_EQ(by_link, DeviceProblem::own_terminal);
}

TEST_F(DeviceClaimTest, ABusyDeviceIsRefusedWhateverHoldsIt) {
    std::string message;
    {
        // Another program's lock on its own descriptor.
        int other = open(pty_.c_str(), O_RDWR | O_NOCTTY);
        // flock belongs to the open file description, so a second open in this same process
        // conflicts just as another program's would.
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(claim(pty_, message), DeviceProblem::busy);
        EXPECT_EQ(message, pty_ + ": busy: another program has it locked");
        close(other);
    }
    {
        // Exclusive: root's open gets through, the flag tells.
        ASSERT_EQ(ioctl(slave_, TIOCEXCL), 0);
        EXPECT_EQ(claim(pty_, message), DeviceProblem::busy);
        EXPECT_EQ(message, pty_ + ": busy: another program has it open exclusively");
        // The exclusive flag stays on the tty while slave_ is open, so it is cleared here or it
        // would spoil the next case.
        ASSERT_EQ(ioctl(slave_, TIOCNXCL), 0);
    }
    {
        // A lock file with a live holder.
        const std::string lock = folder_ + "/" + linuxhost::uucp_lock_name(pty_);
        // The parent is a process other than the test that is alive while it runs, and its number
        // must reappear in the message.
        std::ofstream(lock) << getppid() << "\n";
        EXPECT_EQ(claim(pty_, message), DeviceProblem::busy);
        EXPECT_EQ(message,
                  pty_ + ": busy: process " + std::to_string(getppid()) + " holds " + lock);
        unlink(lock.c_str());
    }
    // With every hold undone the same pty can be claimed again, which shows that the holds caused
    // the refusals.
    EXPECT_EQ(claim(pty_, message), DeviceProblem::none) << message;
}

// The claim holds the lock file until it is released; the descriptor it opened does not
// keep the line from taking the device's lock.
TEST_F(DeviceClaimTest, HoldsTheLockFileUntilReleased) {
    linuxhost::DeviceClaim device(folder_);
    std::string message;
    ASSERT_EQ(device.claim(pty_, message), DeviceProblem::none) << message;
    const std::string lock = folder_ + "/" + linuxhost::uucp_lock_name(pty_);
    EXPECT_EQ(access(lock.c_str(), F_OK), 0);
    int line = open(pty_.c_str(), O_RDWR | O_NOCTTY);
    // The claim is still in force here, so success shows that it keeps no conflicting flock.
    EXPECT_EQ(flock(line, LOCK_EX | LOCK_NB), 0);
    close(line);
    device.line_opened();
    device.release();
    // The device object is still in scope, so it is release() and not the destructor that removed
    // the file.
    EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

} // namespace
