// zep's signals against a tty of the test's own: whatever way the process ends, the tty's
// settings are as it found them and its exclusive flag is off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "linux/tty_restore.h"
#include "linux/zep_signals.h"

namespace {

enum class Way { signal, second_sigterm, exit_call };

struct WayOut {
    const char* name;
    Way way;
    int signal_number; // the signal the process ends by
};

// The child takes the tty as zep's line does (settings registered, then changed, then
// exclusive) and ends the way it is told, without releasing it.
[[noreturn]] void take_tty_and_end(const char* path, const WayOut& out) {
    linuxhost::install_zep_signals();
    int fd = open(path, O_RDWR | O_NOCTTY);
    termios saved, raw;
    if (fd < 0 || tcgetattr(fd, &saved) != 0) _exit(90);
    linuxhost::tty_restore_register(fd, saved);
    raw = saved;
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (tcsetattr(fd, TCSANOW, &raw) != 0 || ioctl(fd, TIOCEXCL) != 0) _exit(91);
    switch (out.way) {
    case Way::signal:
        raise(out.signal_number);
        break;
    case Way::second_sigterm:
        raise(SIGTERM); // asks the run to end
        raise(SIGTERM); // ends it at once
        break;
    case Way::exit_call:
        exit(3);
    }
    _exit(92); // the signal did not end the process
}

TEST(DeviceRestore, EveryWayOutPutsTheTtyBack) {
    const WayOut ways[] = {
        {"SIGUSR1", Way::signal, SIGUSR1},
        {"SIGUSR2", Way::signal, SIGUSR2},
        {"SIGALRM", Way::signal, SIGALRM},
        {"SIGXCPU", Way::signal, SIGXCPU},
        {"SIGSEGV", Way::signal, SIGSEGV},
        {"SIGABRT", Way::signal, SIGABRT},
        {"a second SIGTERM", Way::second_sigterm, SIGTERM},
        {"exit()", Way::exit_call, 0},
    };
    for (const WayOut& out : ways) {
        SCOPED_TRACE(out.name);
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before = {};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        const std::string path = ttyname(slave);
        pid_t child = fork();
        if (child == 0) take_tty_and_end(path.c_str(), out);
        int status = 0;
        waitpid(child, &status, 0);
        if (out.signal_number)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == out.signal_number) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        termios after = {};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "the settings were left changed";
        int exclusive = -1;
        ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "the tty was left exclusive";
        close(slave);
        close(master);
    }
}

} // namespace
