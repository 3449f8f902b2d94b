#!/usr/bin/env python3
"""zep-sim.exe at a console: Wine's console on a pty of the test's own, beside Linux zep-sim
on another. Keys come through the console's input records, Ctrl-C through its control
handler as the PC's Ctrl-Break, the screen is drawn in UTF-8, output sent to a file takes
the line form, and the pty is as it was after each run. Exit codes are Linux's. Last, a
Windows program of the tests' own checks the console's modes and code page after a run."""
import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

LINUX_SIM = os.path.realpath(sys.argv[1])
TREE = os.environ["ZEP_WINDOWS_TREE"]
WINDOWS_SIM = os.path.join(TREE, "zep-sim.exe")
if not os.path.isfile(WINDOWS_SIM) or not shutil.which("wine"):
    print(f"missing: {WINDOWS_SIM} (scripts/build.sh windows) or wine (scripts/setup.sh)")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)
os.environ.update(WINEPREFIX=os.environ["ZEP_WINE_PREFIX"], WINEDEBUG="-all",
                  WINEDLLOVERRIDES="mscoree,mshtml=")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    os.environ.pop(name, None)
HOSTS = {"linux": [LINUX_SIM], "windows": ["timeout", "-k", "5", "120", "wine", WINDOWS_SIM]}
failures = 0


def fail(name, why):
    global failures
    failures += 1
    print(f"FAIL {name}: {why}")


class Run:
    """The program with a new pty as its controlling terminal; stdout_path sends its
    standard output to a file instead."""

    def __init__(self, argv, cwd, stdout_path=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")  # 25x80
        self.before = termios.tcgetattr(self.slave)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if stdout_path:
                    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(out, 1)
                os.chdir(cwd)
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None
        self.stdout_path = stdout_path

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    return

    def wait_for(self, text, seconds=60):
        end = time.monotonic() + seconds
        while text not in self.output and time.monotonic() < end:
            self.read_for(0.05)
        return text in self.output

    def type(self, data):
        os.write(self.master, data)

    def finish(self, seconds=120):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            self.read_for(0.05)
        else:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
        self.read_for(0.1)
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


work = tempfile.mkdtemp()


def case(name, args, steps, expect=None, to_file=False):
    """Runs args on both hosts; the exit codes must agree, and expect(host, run, stdout
    bytes) holds for each."""
    before = failures
    codes = {}
    for host, argv in HOSTS.items():
        out_path = os.path.join(work, f"{host}.out") if to_file else None
        run = Run(argv + args, work, out_path)
        try:
            if not steps(run):
                fail(f"{name} ({host})", "never showed what it waits for:\n" +
                     run.output.decode(errors="replace")[-2000:])
            codes[host] = run.finish()
            if termios.tcgetattr(run.slave)[:6] != run.before[:6]:
                fail(f"{name} ({host})", "the terminal is not as it was")
            stdout = open(out_path, "rb").read() if out_path else run.output
            if expect:
                expect(f"{name} ({host})", run, stdout)
        finally:
            run.close()
    if codes["linux"] != codes["windows"]:
        fail(name, f"exit {codes['windows']}, Linux {codes['linux']}")
    if failures == before:
        print(f"ok   {name} (exit {codes['linux']})")


def answer_yes(run):
    found = run.wait_for(b"(Y/N) :")
    run.type(b"y")
    return found


def downloaded(name, run, stdout):
    text = stdout.decode(errors="replace")
    if "successful download" not in text:
        fail(name, "no successful download")
    if "█" not in text or "░" not in text:
        fail(name, "the bar is not drawn in UTF-8 block and shade characters")


case("y typed at the console", [], answer_yes, downloaded)


def ctrl_c_at_title(run):
    found = run.wait_for(b"Hit any key...")
    run.type(b"\x03")
    return found


def break_shown(name, run, stdout):
    if b"^C" not in stdout:
        fail(name, "the PC's Ctrl-Break (DOS's ^C) is not shown")


# The keys come from the command line (an x after 4 s of real time), so a Ctrl-C read as a
# typed key would be dropped: only one taken as a control event reaches the PC, as a break.
case("Ctrl-C at the title screen is the PC's Ctrl-Break", ["--realtime", "--keys=@4s,x", "/NVX"],
     ctrl_c_at_title, break_shown)


def answer_yes_in_file(run):
    """The question goes to the file: it is read there."""
    end = time.monotonic() + 60
    found = False
    while not found and time.monotonic() < end:
        run.read_for(0.05)
        with open(run.stdout_path, "rb") as f:
            found = b"(Y/N) :" in f.read()
    run.type(b"y")
    return found


def lines_form(name, run, stdout):
    if "windows" not in name:
        return  # Linux's is what Windows's is held to
    with open(os.path.join(work, "linux.out"), "rb") as f:
        linux = f.read()
    if stdout != linux:
        fail(name, "standard output differs from Linux's line form:\n" +
             stdout.decode(errors="replace")[-1500:])


case("output to a file while keys come from the console", [], answer_yes_in_file, lines_form,
     to_file=True)



def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# What the run did to the console, as console_check (a Windows program of the tests' own)
# saw it from the same console: raw keys, terminal sequences and UTF-8 while the program ran,
# each as before once it ended.
CHECK = os.path.join(TREE, "tests", "console_check.exe")
report = os.path.join(work, "console.txt")
run = Run(HOSTS["windows"][:-1] + [CHECK, windows_path(report), "3000", windows_path(WINDOWS_SIM),
          "--keys=y", "--realtime", "--no-modem", "/Q"], work)
try:
    run.finish()
finally:
    run.close()
seen = open(report).read() if os.path.exists(report) else "(no report)"
want = ["during: line input off, echo off, sequences on, code page 65001",
        "after: input mode as before, output mode as before, code page as before",
        "ended; exit code 15"]
if seen.splitlines() != want:
    fail("the console as it was after a run", "console_check saw:\n" + seen)
else:
    print("ok   the console as it was after a run")

print(f"{failures} failed")
sys.exit(1 if failures else 0)
