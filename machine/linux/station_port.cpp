/*
 * Runs each port as a forked child process and collects what it says. start_port makes the pipes
 * and forks; the child calls run_zep with hooks that send its log lines and a stop marker down the
 * progress pipe. The station calls read_port repeatedly, which splits the three incoming pipes
 * into lines and replays the log into the port's own PortProgress, and reap_port follows once
 * those pipes have ended. Child and station therefore each keep a progress state, fed by the same
 * lines.
 */
#include "linux/station_port.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/signal_wake.h"

namespace linuxhost {

namespace {

// Written by the child's on_stop hook and matched as a whole line in read_port, so both sides must
// use this one constant.
const char* const stopped_line = "stopped before flashing";

// Takes the descriptor by reference and leaves -1 behind, so a second call does nothing and cannot
// close a number that has since been reused.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A write may take only part of the text, so the loop moves on by what was accepted and retries
// after a signal. False means an error, with part of the text possibly already sent.
bool write_all(int fd, const std::string& text) {
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// In the new process: the port's pipes as its standard descriptors, nothing of the other
// ports', the terminal left to the station; then zep's run, and out.
[[noreturn]] void run_port_process(const StationPort& port, ZepRun run, int out_fd, int err_fd,
                                   int progress_fd, int stop_fd,
                                   const std::vector<int>& not_inherited) {
    setpgid(0, 0); // the terminal's Ctrl-C is the station's to answer
    // These are copies made by fork. A copy of another port's stop pipe left open here would keep
    // that port's process from seeing end of file when the station closes its own end.
    for (int fd : not_inherited) close(fd);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
        dup2(err_fd, STDERR_FILENO) < 0)
        _exit(127);
    close(null_fd);
    close(out_fd);
    close(err_fd);
    host::forget_parent_signals();
    signal(SIGINT, SIG_DFL);

    // The child's own state, which lets may_stop answer at once without asking the station. The
    // hooks hold a reference to it, which is sound because this function leaves only through
    // _exit.
    PortProgress progress;
    run.device = port.device;
    run.report_file = port.report_path;
    run.stop_fd = stop_fd;
    run.progress_steps = 50;
    // The line is taken before it is sent, so the child's answer to may_stop is never behind what
    // the station has read.
    run.log_sink = [&progress, progress_fd](const std::string& line) {
        progress.take(line);
        write_all(progress_fd, line + "\n");
    };
    run.may_stop = [&progress] { return progress.stoppable(); };
    run.on_stop = [progress_fd] { write_all(progress_fd, std::string(stopped_line) + "\n"); };
    int code = run_zep(run);
    // _exit does not flush stdio, so buffered output would be lost without these calls. It also
    // skips the exit handlers and static destructors copied from the station.
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

// Moves the complete lines out of pending and keeps the unfinished tail for the next read. With
// "ab\r\ncd" it adds "ab" and leaves "cd"; empty lines are kept.
void take_lines(std::string& pending, const char* bytes, size_t length,
                std::vector<std::string>& lines) {
    pending.append(bytes, length);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = pending.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    pending.erase(0, start);
}

// Reads fd until it has nothing more for now; closes it at its end.
void read_lines(int& fd, std::string& pending, std::vector<std::string>& lines) {
    while (fd >= 0) {
        char bytes[4096];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // End of file and any other read error end the stream alike. A last line without a newline
        // is still delivered before the descriptor becomes -1.
        if (n <= 0) {
            if (!pending.empty()) lines.push_back(pending);
            pending.clear();
            close_fd(fd);
            return;
        }
        take_lines(pending, bytes, static_cast<size_t>(n), lines);
    }
}

bool nonblocking_pipe(int ends[2]) {
    if (pipe(ends) != 0) return false;
    // Only the reading end is nonblocking: read_lines needs EAGAIN to return to its caller, while
    // a writer facing a full pipe waits instead of losing text.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

// Searches backwards past lines that are empty or only spaces, so {"Done", "   "} gives "Done".
// Leading spaces are cut off.
std::string StationPort::status_text() const {
    for (auto line = output.rbegin(); line != output.rend(); ++line) {
        size_t text = line->find_first_not_of(' ');
        if (text != std::string::npos) return line->substr(text);
    }
    if (!errors.empty()) return errors.back();
    return "";
}

std::vector<int> port_descriptors(const StationPort& port) {
    std::vector<int> fds;
    for (int fd : {port.out_fd, port.err_fd, port.progress_fd, port.stop_fd})
        if (fd >= 0) fds.push_back(fd);
    return fds;
}

bool start_port(StationPort& port, const ZepRun& run, const std::vector<int>& not_inherited,
                std::string& error) {
    int out[2], err[2], progress[2], stop[2];
    if (!nonblocking_pipe(out) || !nonblocking_pipe(err) || !nonblocking_pipe(progress) ||
        pipe(stop) != 0) {
        error = std::string("no pipe for its process: ") + strerror(errno);
        return false;
    }
    // Text still buffered at the fork would exist in both processes, and the child's copy would
    // come out through its pipe as if the port had printed it.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("no process of its own: ") + strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1], progress[0], progress[1], stop[0], stop[1]})
            close(fd);
        return false;
    }
    if (pid == 0) {
        // The child drops the station's ends. Its own copy of stop[1] would otherwise hold the
        // stop pipe open for as long as it runs.
        close(out[0]);
        close(err[0]);
        close(progress[0]);
        close(stop[1]);
        run_port_process(port, run, out[1], err[1], progress[1], stop[0], not_inherited);
    }
    setpgid(pid, pid); // as the process does itself, whichever comes first
    // The station must give up its copies of the writing ends, or read would never report the end
    // and read_lines would never close the port's descriptors.
    close(out[1]);
    close(err[1]);
    close(progress[1]);
    close(stop[0]);
    fcntl(stop[1], F_SETFD, FD_CLOEXEC);
    port.pid = pid;
    port.out_fd = out[0];
    port.err_fd = err[0];
    port.progress_fd = progress[0];
    port.stop_fd = stop[1];
    return true;
}

void read_port(StationPort& port, std::vector<std::string>& milestones) {
    read_lines(port.out_fd, port.out_text, port.output);
    read_lines(port.err_fd, port.err_text, port.errors);
    std::vector<std::string> lines;
    read_lines(port.progress_fd, port.progress_text, lines);
    for (const std::string& line : lines) {
        if (line == stopped_line) {
            port.stopped = true;
            milestones.push_back(line);
            continue;
        }
        PortPhase before = port.progress.phase;
        if (port.progress.take(line)) {
            PortPhase phase = port.progress.phase;
            size_t text = line.find("] ");
            // The first "sent" line of an image changes the phase and also carries the size. A
            // line "[  12.345678] code 1% sent (512 of 40000 bytes)" becomes "code: sending 40000
            // bytes"; other milestones are passed on without their time stamp.
            bool image_begun =
                phase != before && (phase == PortPhase::loader || phase == PortPhase::code);
            if (image_begun)
                milestones.push_back(std::string(phase_name(phase)) + ": sending " +
                                     std::to_string(port.progress.image_size) + " bytes");
            else
                milestones.push_back(text == std::string::npos ? line : line.substr(text + 2));
        }
    }
}

// Call it only when the port's pipes have been read to their end: waitpid blocks, and a child
// stuck writing to a full pipe that nobody reads would never exit.
void reap_port(StationPort& port) {
    close_fd(port.stop_fd);
    int status = 0;
    while (waitpid(port.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        port.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Death by a signal is reported as shells do, so signal 9 gives 137, and the signal's name
        // goes to errors where status_text can find it.
        port.exit_code = 128 + WTERMSIG(status);
        port.errors.push_back(std::string("zep: ") + strsignal(WTERMSIG(status)));
    }
    port.ended = true;
}

} // namespace linuxhost
