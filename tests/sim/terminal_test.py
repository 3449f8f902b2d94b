#!/usr/bin/env python3
"""zep-sim at a terminal of the test's own (a pty it is the session leader of):
the terminal put back on every way out, Ctrl-C as Ctrl-Break, nothing typed
left for the shell, and the PC's screen drawn as the PC shows it."""
import fcntl
import os
import re
import select
import signal
import sys
import tempfile
import termios
import time

SIM = os.path.realpath(sys.argv[1])
failures = 0


def fail(name, why):
    global failures
    failures += 1
    print(f"FAIL {name}: {why}")


class Run:
    """zep-sim (or a shell line) with a new pty as its controlling terminal."""

    def __init__(self, argv, cwd):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.chdir(cwd)
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    return

    def wait_for(self, text, seconds=30, count=1):
        """Reads until text has been shown count times; the limit is only for a run that
        never gets there."""
        end = time.monotonic() + seconds
        while self.output.count(text) < count and time.monotonic() < end:
            self.read_for(0.02)
        return self.output.count(text) >= count

    def type(self, data):
        os.write(self.master, data)

    def finish(self, seconds=60):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            self.read_for(0.02)
        else:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
        self.read_for(0.05)
        return self.status

    def exit_code(self):
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def terminal_as_before(self):
        now = termios.tcgetattr(self.slave)
        return now[:6] == self.before[:6]  # the flags and speeds (cc aside)

    def input_left(self):
        left = bytearray(4)
        fcntl.ioctl(self.slave, termios.FIONREAD, left)
        return int.from_bytes(left, sys.byteorder)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def check_restored(name, run):
    if not run.terminal_as_before():
        fail(name, "the terminal is not as it was: " + str(termios.tcgetattr(run.slave)[3]))


PROMPT = b"(Y/N) :"

work = tempfile.mkdtemp()
with open(os.path.join(work, "nvx.cfg"), "wb") as f:
    f.write(b"ATZ\nAT\x1b[2J\x07\n")


def case(name, argv, steps, want_exit, expect=None):
    run = Run(argv, work)
    try:
        steps(run)
        run.finish()
        got = run.exit_code()
        if got != want_exit:
            fail(name, f"exit {got}, want {want_exit}\n{run.output.decode(errors='replace')}")
        check_restored(name, run)
        if expect:
            expect(name, run)
        print(f"ok   {name}" if failures == case.before else "", end="")
    finally:
        run.close()
    if failures == case.before:
        print()
    case.before = failures


case.before = 0


def answer_yes(run):
    if not run.wait_for(PROMPT):
        fail("prompt", "no confirmation prompt at the terminal")
    run.type(b"y")


case("normal end after a key", [SIM], answer_yes, 0)


def typed_ahead(run):
    run.wait_for(PROMPT)
    run.type(b"y" + b"echo TYPED-AHEAD-RAN\r")


def nothing_left(name, run):
    if run.input_left():
        fail(name, f"{run.input_left()} typed bytes left for the shell")


case("keys typed during the run are not left for the shell", [SIM], typed_ahead, 0, nothing_left)


def quit_key(run):
    run.wait_for(PROMPT)
    run.type(b"\x1c")  # Ctrl-\


case("Ctrl-\\ ends zep-sim at once", [SIM], quit_key, -signal.SIGQUIT)


def by_signal(number):
    def steps(run):
        run.wait_for(PROMPT)
        os.kill(run.pid, number)

    return steps


for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGABRT, signal.SIGUSR1):
    case(f"{signal.Signals(number).name} at the prompt", [SIM], by_signal(number), -number)


def ctrl_c_then_yes(run):
    run.wait_for(PROMPT)
    run.type(b"\x03")  # the terminal's Ctrl-C: SIGINT
    time.sleep(0.3)
    os.kill(run.pid, signal.SIGINT)
    time.sleep(0.3)
    run.type(b"y")


# The question reads with function 07h, which checks for no break: each Ctrl-Break reads as
# 03h, no answer, so DOS shows no ^C, the run goes on and the question waits for the Y.
def break_handled(name, run):
    text = run.output.decode(errors="replace")
    if "^C" in text:
        fail(name, "DOS showed ^C at a function that checks for no break:\n" + repr(text))
    if "successful download" not in text:
        fail(name, "the program did not go on after Ctrl-Break")


case("Ctrl-C at the confirmation is a Ctrl-Break", [SIM], ctrl_c_then_yes, 0, break_handled)

case("a closed pipe (zep-sim | head): the program's own exit code", ["bash", "-c",
     f"'{SIM}' --keys=y | head -n 3 >/dev/null; exit ${{PIPESTATUS[0]}}"], lambda run: None, 0)


def screen_drawn(name, run):
    out = run.output
    text = out.decode(errors="replace")
    if not re.search(rb"\(Y/N\) :(\x1b\[[0-9;]*[A-Za-z]|[\r\n ])*Y", out):
        fail(name, "the typed letter is not shown after the question")
    blocks = out.count("█".encode())
    if blocks != 50:
        fail(name, f"the bar's blocks drawn {blocks} times, want each once, in place")
    if not 0 < out.count("░".encode()) <= 50:
        fail(name, "the empty bar is not drawn in light shade, once")
    if b"\x1b[2J" in out or b"\x07" in out:
        fail(name, "a control byte from the modem reached the terminal")
    if "AT←[2J" not in text:
        fail(name, "the modem's control bytes are not shown as the PC shows them")
    if b"\x08" in out:
        fail(name, "DOS's own backspaces reached the terminal")


case("the PC's screen at the terminal", [SIM], answer_yes, 0, screen_drawn)


def title_screen(run):
    if not run.wait_for(b"Hit any key..."):
        fail("title screen", "the title screen is not shown")
    run.type(b"x")


def title_colours(name, run):
    if b"\x1b[0;96;45m" not in run.output:
        fail(name, "the title's colours (light cyan on magenta) are not drawn")


case("the title screen in colour", [SIM, "/NVX"], title_screen, 3, title_colours)

print(f"{failures} failed")
sys.exit(1 if failures else 0)
