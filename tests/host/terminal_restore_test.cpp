// The keyboard's terminal put back, with what was typed ahead and never read dropped, on
// every way out: the end of the run, exit(), an ending signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/signals.h"
#include "host/terminal.h"

namespace {

// Forks a child that makes a pseudo-terminal its keyboard, sets it raw and ends in one of three
// ways, while the parent checks what is left behind. A byte through the pipe tells the parent that
// raw mode is on, and only then does it type into the master side. The child ends with those keys
// unread, and the parent inspects settings and input queue through its own slave descriptor, which
// outlives the child.
enum class Way { end_of_run, exit_call, signal };

[[noreturn]] void raw_keyboard_then_end(int slave, int ready, Way way) {
    dup2(slave, STDIN_FILENO);
    host::install_signals(host::EndSignals::end_now);
    if (!host::keyboard_raw()) _exit(90);
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(91);
    pollfd typed = {STDIN_FILENO, POLLIN, 0};
    // poll leaves the four bytes queued, so the ending has something to drop; ending sooner would
    // race with the parent's write.
    if (poll(&typed, 1, 5000) != 1) _exit(92); // the keys are there, unread
    switch (way) {
    case Way::end_of_run:
        host::keyboard_restore();
        _exit(3);
    case Way::exit_call:
        exit(3);
    case Way::signal:
        raise(SIGUSR1);
        break;
    }
    // Reached only if SIGUSR1 did not end the process; 90 to 93 each mark a different failed step
    // in the status the parent prints.
    _exit(93);
}

TEST(TerminalRestore, EveryWayOutPutsTheKeyboardBackAndDropsTypedKeys) {
    for (Way way : {Way::end_of_run, Way::exit_call, Way::signal}) {
        SCOPED_TRACE(static_cast<int>(way));
        int master, slave, ready[2];
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(pipe(ready), 0);
        termios before = {};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        pid_t child = fork();
        if (child == 0) raw_keyboard_then_end(slave, ready[1], way);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(write(master, "yes\n", 4), 4);
        int status = 0;
        waitpid(child, &status, 0);
        if (way == Way::signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        termios after = {};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "the terminal was left raw";
        int left = -1;
        ASSERT_EQ(ioctl(slave, FIONREAD, &left), 0);
        EXPECT_EQ(left, 0) << "the typed keys were left for the shell";
        for (int fd : {master, slave, ready[0], ready[1]}) close(fd);
    }
}

} // namespace
