/*
 * Checks the lock file that shows other serial programs a tty is in use: its name, its content,
 * who may take it over, and its removal. Each fixture test works in a temporary directory of its
 * own, takes the lock for /dev/ttyUSB0 there and looks at the file itself. Where another process
 * is needed (a PID that is gone, another user, a process that ends), the test forks a child and
 * collects it with waitpid().
 */
#include "linux/uucp_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/signals.h"

namespace {

// A file that cannot be opened reads as an empty string, just like an empty one, so removal is
// tested with exists() instead.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the text can be read back by
// the next line.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The PID right-aligned in ten columns, then a newline: 1234 becomes six spaces, "1234" and "\n".
// The largest int has ten digits, so with newline and terminator 12 of the 16 bytes are used.
std::string pid_text(pid_t pid) {
    char text[16];
    snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A PID that was a process and is gone.
pid_t gone_pid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is waited for, the ended child is a zombie whose PID still exists; reaping it is
    // what makes the PID gone.
    waitpid(child, nullptr, 0);
    return child;
}

class UucpLockTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zep-lock-XXXXXX";
        directory_ = mkdtemp(pattern);
        // mkdtemp() creates the directory for its owner alone; this opens it to every user, and
        // the test that needs it closed narrows it again.
        chmod(directory_.c_str(), 0777);
    }
    void TearDown() override { system(("rm -rf " + directory_).c_str()); }
    std::string lock() const { return directory_ + "/LCK..ttyUSB0"; }
    std::string directory_;
};

TEST(UucpLockName, FollowsLinksAndNamesWhatIsUnderDev) {
    char pattern[] = "/tmp/zep-lock-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    symlink("/dev/null", (folder + "/by-id").c_str());
    struct {
        std::string path, name;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/77777", "LCK..pts_77777"},
        {folder + "/by-id", "LCK..null"},
        {"/somewhere/ttyFOO", "LCK..ttyFOO"},
    };
    // A link is followed before the name is formed, so by-id gives the name of /dev/null. Below
    // /dev the rest of the path stays, its slash turned into an underscore; elsewhere only the
    // last part counts.
    for (const auto& c : cases) EXPECT_EQ(linuxhost::uucp_lock_name(c.path), c.name) << c.path;
    system(("rm -rf " + folder).c_str());
}

TEST_F(UucpLockTest, WritesItsPidAndRemovesOnlyItsOwnFile) {
    linuxhost::UucpLock taken(directory_);
    std::string message;
    ASSERT_EQ(taken.take("/dev/ttyUSB0", message), linuxhost::UucpLock::Outcome::taken);
    EXPECT_EQ(read_file(lock()), pid_text(getpid()));
    taken.release();
    EXPECT_FALSE(exists(lock()));

    // Taken over by another program meanwhile: its file stays.
    ASSERT_EQ(taken.take("/dev/ttyUSB0", message), linuxhost::UucpLock::Outcome::taken);
    // The parent's PID stands for the other program, so release() has to notice that the file no
    // longer names this process.
    write_file(lock(), pid_text(getppid()));
    taken.release();
    EXPECT_EQ(read_file(lock()), pid_text(getppid()));
}

TEST_F(UucpLockTest, ALiveHolderIsBusyAGoneOneIsTakenOver) {
    struct {
        const char* what;
        std::string content;
        linuxhost::UucpLock::Outcome outcome;
    } cases[] = {
        {"a live holder, as HDB writes it", pid_text(getppid()),
         linuxhost::UucpLock::Outcome::busy},
        {"a live holder, bare", std::to_string(getppid()) + "\n",
         linuxhost::UucpLock::Outcome::busy},
        {"a holder that is gone", pid_text(gone_pid()), linuxhost::UucpLock::Outcome::taken},
        {"no PID at all", "\n", linuxhost::UucpLock::Outcome::taken},
    };
    // The parent serves as the live holder because it is certain to be a process other than this
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(lock(), c.content);
        linuxhost::UucpLock lock_file(directory_);
        std::string message;
        EXPECT_EQ(lock_file.take("/dev/ttyUSB0", message), c.outcome);
        // A refusal must leave the holder's file as it was, byte for byte; a takeover must replace
        // all of it with this process's PID.
        if (c.outcome == linuxhost::UucpLock::Outcome::busy) {
            EXPECT_EQ(message, "process " + std::to_string(getppid()) + " holds " + lock());
            EXPECT_EQ(read_file(lock()), c.content);
        } else {
            EXPECT_EQ(read_file(lock()), pid_text(getpid()));
        }
        lock_file.release();
        unlink(lock().c_str());
    }
}

// As an ordinary user in a directory only root may write: said, and the run goes on.
TEST_F(UucpLockTest, ADirectoryItMayNotWriteInIsSaidAndNotFatal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // Writable by its owner, root, alone. Root passes over these permission bits, hence the child
    // that becomes another user.
    chmod(directory_.c_str(), 0755);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after setuid() the process may no longer change it. Exit
        // code 90 tells a failed switch from an outcome of take().
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        linuxhost::UucpLock lock_file(directory_);
        std::string message;
        int outcome = static_cast<int>(lock_file.take("/dev/ttyUSB0", message));
        ssize_t ignored = write(pipe_fds[1], message.data(), message.size());
        (void)ignored;
        _exit(outcome);
    }
    // With the parent's own write end closed, read() returns 0 instead of waiting forever if the
    // child ends without writing.
    close(pipe_fds[1]);
    char text[512] = {};
    ssize_t n = read(pipe_fds[0], text, sizeof text - 1);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(linuxhost::UucpLock::Outcome::not_writable));
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0),
              directory_ + " is not writable (Permission denied): going on without a lock file, so "
                           "other serial programs will not see that zep has the device");
    EXPECT_FALSE(exists(lock()));
}

// Every way out of the process removes the lock file: the ending signals and exit().
TEST_F(UucpLockTest, EveryWayOutRemovesIt) {
    // No signal has number 0, so it can stand in the list for a plain exit().
    const int exit_call = 0;
    for (int way : {SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, exit_call}) {
        SCOPED_TRACE(way ? strsignal(way) : "exit()");
        pid_t child = fork();
        if (child == 0) {
            host::install_signals(host::EndSignals::end_now);
            linuxhost::UucpLock lock_file(directory_);
            std::string message;
            if (lock_file.take("/dev/ttyUSB0", message) != linuxhost::UucpLock::Outcome::taken)
                _exit(90);
            if (way) raise(way);
            exit(3); // the destructor does not run: exit() must remove it
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (way)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_FALSE(exists(lock()));
    }
}

} // namespace
