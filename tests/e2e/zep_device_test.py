#!/usr/bin/env python3
"""zep and the device it is given: a device that cannot be used ends the run at once with its
own exit code and one line, before anything is asked or sent; the device's choice; the
exclusive open as an ordinary user; the device put back on every way out, kill -9 included;
a stop (Ctrl-Z) held while the flash is on; zep --list.

usage: zep_device_test.py --zep ZEP --modem ZEP_MODEM --examples DIR CASE
"""
import argparse
import errno
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402

A = None
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
LOCKS = "/var/lock"
# A refusal needs no modem and no timer: well within this on a loaded host.
AT_ONCE_S = 2.0


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def as_nobody(command):
    return NOBODY + command if os.geteuid() == 0 else command


def lock_file(path):
    return os.path.join(LOCKS, "LCK.." + os.path.realpath(path)[len("/dev/"):].replace("/", "_"))


def opens_as_nobody(path):
    """The errno of an ordinary user's plain open of path (no lock, no exclusive flag), 0 when
    it opens."""
    probe = ("import os,sys\ntry:\n os.close(os.open(sys.argv[1], os.O_RDWR|os.O_NOCTTY|"
             "os.O_NONBLOCK))\n print(0)\nexcept OSError as e:\n print(e.errno)")
    out = subprocess.run(as_nobody([sys.executable, "-c", probe, path]), capture_output=True,
                         text=True, timeout=10).stdout
    return int(out.strip())


class Line:
    """A pty of the test's own: the test sees whatever zep puts on it."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def sent(self):
        try:
            return os.read(self.master, 4096)
        except BlockingIOError:
            return b""

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class Modem:
    """zep-modem on a new pty that ordinary users may open; with hold, the test keeps the
    slave open (zep-modem then serves one session and the tty can be examined after zep)."""

    def __init__(self, *args, hold=True):
        self.save = tempfile.mkdtemp(prefix="zep-e2e-")
        once = ["--once"] if hold else []
        self.proc = subprocess.Popen([A.modem, "--pty", *once, "--save=" + self.save, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            fail("zep-modem gave no pty: " + self.proc.stderr.read().decode())
        os.chmod(self.path, 0o666)
        self.holder = os.open(self.path, os.O_RDWR | os.O_NOCTTY) if hold else None
        self.settings = termios.tcgetattr(self.holder) if hold else None
        self.log = b""

    def wait_for_log(self, step, seconds, count=1):
        end = time.monotonic() + seconds
        while self.log.count(step.encode()) < count:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.proc.stderr], [], [], max(left, 0))
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                fail("the modem's log never told of %r:\n%s" % (step, self.log.decode()))
            self.log += chunk

    def check_device_back(self, what):
        """Settings as found, not exclusive, not locked, no lock file: free for anyone."""
        if self.holder is not None and termios.tcgetattr(self.holder) != self.settings:
            fail("%s: the tty's settings were left changed" % what)
        if opens_as_nobody(self.path) != 0:
            fail("%s: an ordinary user cannot open the tty afterwards" % what)
        probe = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            fail("%s: the tty was left locked" % what)
        finally:
            os.close(probe)
        if os.path.exists(lock_file(self.path)):
            fail("%s: %s was left behind" % (what, lock_file(self.path)))

    def finish(self):
        if self.holder is not None:
            os.close(self.holder)
        try:
            self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.save, ignore_errors=True)


def zep_popen(args, nobody=False, **kw):
    command = [A.zep, *args]
    return subprocess.Popen(as_nobody(command) if nobody else command, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=A.examples, **kw)


def refused(args, code, message, env=None, stdin=subprocess.DEVNULL, nobody=False):
    """zep with args ends at once with code and exactly message, and shows nothing."""
    start = time.monotonic()
    p = zep_popen(args, nobody=nobody, env=env, stdin=stdin)
    out, err = p.communicate(timeout=30)
    took = time.monotonic() - start
    if p.returncode != code or err.decode() != message or out or took > AT_ONCE_S:
        fail("zep %s: exit %d in %.1f s, stderr %r, stdout %r; wanted %d and %r" %
             (" ".join(args), p.returncode, took, err.decode(), out[:200], code, message))


# --- cases


def case_unusable_devices_end_at_once():
    missing_hint = ": no such serial device: name the modem's port with --device=PATH " \
                   "(zep --list shows them)\n"
    for device, code, message in (
            ("/nonexistent/ttyUSB9", 80, "zep: /nonexistent/ttyUSB9" + missing_hint),
            ("/etc/passwd", 81, "zep: /etc/passwd: not a serial device (a regular file)\n"),
            ("/dev/null", 81, "zep: /dev/null: not a serial device (not a terminal)\n"),
            ("/dev/ptmx", 82, "zep: /dev/ptmx: the pty multiplexer, not a line: name the "
                              "pty's own /dev/pts/N\n"),
            ("/dev/tty", 85, "zep: /dev/tty: the terminal zep runs in, not a modem's line\n")):
        refused(["--device=" + device, "/P"], code, message)
    refused(["/P"], 80, "zep: /nonexistent/ttyACM7" + missing_hint,
            env=dict(os.environ, ZEP_DEVICE="/nonexistent/ttyACM7"))

    # The terminal zep runs in, by its own name: nothing is written to it.
    line = Line()
    refused(["--device=" + line.path, "/P"], 85,
            "zep: %s: the terminal zep runs in, not a modem's line\n" % line.path, stdin=line.slave)
    if line.sent():
        fail("zep wrote to its own terminal")

    # Another program's lock file, with a live PID: refused, the file left as it was.
    lock = lock_file(line.path)
    with open(lock, "w") as f:
        f.write("%10d\n" % os.getpid())
    try:
        refused(["--device=" + line.path, "/P"], 83,
                "zep: %s: busy: process %d holds %s\n" % (line.path, os.getpid(), lock))
        if open(lock).read() != "%10d\n" % os.getpid():
            fail("zep changed another program's lock file")
    finally:
        os.unlink(lock)

    # Another program's flock on the device.
    other = os.open(line.path, os.O_RDWR | os.O_NOCTTY)
    fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
    refused(["--device=" + line.path, "/P"], 83,
            "zep: %s: busy: another program has it locked\n" % line.path)
    os.close(other)

    # A device this user may not open.
    if os.geteuid() == 0:
        os.chmod(line.path, 0o600)
        refused(["--device=" + line.path, "/P"], 84,
                "zep: %s: permission denied: join the dialout group (sudo usermod -aG dialout "
                "$USER), then log in again\n" % line.path, nobody=True)
    if line.sent():
        fail("a refused zep put %r on the line" % line.sent())
    line.close()


def has_uart(tty):
    try:
        return int(open("/sys/class/tty/%s/type" % tty).read()) != 0
    except (OSError, ValueError):
        return False


def case_device_choice():
    """--device wins over ZEP_DEVICE, which wins over /C=n, which names /dev/ttyS<n-1>."""
    env = dict(os.environ, ZEP_DEVICE="/nonexistent/from-environment")
    plain = {k: v for k, v in os.environ.items() if k != "ZEP_DEVICE"}
    for args, environment, chosen in (
            (["/C=3"], plain, "/dev/ttyS2"),
            (["/C=4"], plain, "/dev/ttyS3"),
            (["/C=3"], env, "/nonexistent/from-environment"),
            (["--device=/nonexistent/from-option", "/C=3"], env, "/nonexistent/from-option")):
        if chosen.startswith("/dev/ttyS") and has_uart(chosen[5:]):
            continue  # a real port: the run would go on to look for a modem there
        p = zep_popen(args + ["/P"], env=environment, stdin=subprocess.DEVNULL)
        out, err = p.communicate(timeout=30)
        if p.returncode != 80 or not err.decode().startswith("zep: %s: no such serial device" %
                                                              chosen):
            fail("%s: exit %d, stderr %r; wanted %s named" % (args, p.returncode, err, chosen))


def case_exclusive_as_ordinary_user():
    """An ordinary user's zep has the tty exclusively: another plain open fails, and a second
    zep is refused at once, before it sends anything."""
    m = Modem("--fault=no_wake_reply")
    first = zep_popen(["--device=" + m.path, "/Q"], nobody=True)
    m.wait_for_log("wake sequence heard", 30)
    if not os.path.exists(lock_file(m.path)):
        fail("zep holds no lock file %s" % lock_file(m.path))
    held = open(lock_file(m.path)).read()
    if held != "%10d\n" % first.pid:
        fail("the lock file holds %r, zep is %d" % (held, first.pid))
    got = opens_as_nobody(m.path)
    if got != errno.EBUSY:
        fail("an ordinary user's open while zep has the tty: errno %d, wanted EBUSY" % got)
    refused(["--device=" + m.path, "/Q"], 83, "zep: %s: busy: process %d holds %s\n" %
            (m.path, first.pid, lock_file(m.path)), nobody=True)
    # Without the lock file, the exclusive open alone keeps a second zep out.
    os.unlink(lock_file(m.path))
    refused(["--device=" + m.path, "/Q"], 83,
            "zep: %s: busy: another program has it open exclusively\n" % m.path, nobody=True)
    first.communicate(timeout=30)
    if first.returncode != 15:
        fail("first zep: exit %d" % first.returncode)
    m.check_device_back("after the run")
    m.finish()


def case_signals_put_the_device_back():
    """Signals that end zep at once, and a second SIGTERM while the run is ending."""
    for signals in ([signal.SIGUSR1], [signal.SIGUSR2], [signal.SIGALRM],
                    [signal.SIGTERM, signal.SIGTERM]):
        what = "+".join(s.name for s in signals)
        m = Modem("--fault=no_wake_reply")
        p = zep_popen(["--device=" + m.path, "/Q"], nobody=True)
        m.wait_for_log("wake sequence heard", 30)
        for s in signals:
            p.send_signal(s)
        p.communicate(timeout=30)
        if len(signals) == 1 and p.returncode != -signals[0]:
            fail("%s: exit %d, wanted death by the signal" % (what, p.returncode))
        m.check_device_back(what)
        m.finish()


def case_kill_9_then_ordinary_user():
    """After kill -9 the tty is free again for an ordinary user's next run: zep-modem clears
    the exclusive flag that a pty keeps, and the lock file's PID is gone."""
    m = Modem("--fault=no_wake_reply", hold=False)
    first = zep_popen(["--device=" + m.path, "/Q"], nobody=True)
    m.wait_for_log("wake sequence heard", 30)
    first.kill()
    first.wait()
    m.wait_for_log("the PC closed the line", 10)
    second = zep_popen(["--device=" + m.path, "/Q"], nobody=True)
    try:
        m.wait_for_log("wake sequence heard", 10, count=2)
    finally:
        second.send_signal(signal.SIGTERM)
        _, err = second.communicate(timeout=30)
    if second.returncode in (0, 83) or "busy" in err.decode():
        fail("the run after kill -9: exit %d, stderr %r" % (second.returncode, err))
    m.wait_for_log("the PC closed the line", 10, count=2)
    m.check_device_back("after kill -9 and a second run")
    m.finish()


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(pid, states, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if process_state(pid) in states:
                return True
        except FileNotFoundError:
            return False
        time.sleep(0.05)
    return False


def case_stop_held_during_flash():
    """Ctrl-Z while the flash is on waits until the program has unlocked the keyboard; the
    download is not harmed by it. In a process group of its own inside the test's session,
    so that the kernel carries the stop out."""
    m = Modem("--modem=flow=0")
    p = zep_popen(["--device=" + m.path, "/Q", "/B=115200"], preexec_fn=os.setpgrp)
    m.wait_for_log("erase done, waiting for the loader", 30)
    p.send_signal(signal.SIGTSTP)
    time.sleep(4)
    if process_state(p.pid) == "T":
        fail("zep stopped mid-flash")
    if not wait_for_state(p.pid, "TZ", 90):
        fail("zep neither stopped nor ended after the flash")
    if process_state(p.pid) != "T":
        fail("the stop that waited was never taken")
    p.send_signal(signal.SIGCONT)
    out, err = p.communicate(timeout=30)
    if p.returncode != 0 or "Modem reports successful download!" not in out.decode():
        fail("exit %d after a stop held mid-flash: %r" % (p.returncode, out[-300:]))
    if "zep: the stop waits until the flash has ended\n" not in err.decode():
        fail("stderr %r" % err)
    m.check_device_back("after the stopped run")
    m.finish()


def case_stop_at_prompt():
    """At the confirmation Ctrl-Z stops zep at once, the terminal put back while it is
    stopped; after fg it asks on."""
    m = Modem("--modem=flow=0")
    master, slave = os.openpty()
    settings = termios.tcgetattr(slave)
    p = subprocess.Popen([A.zep, "--device=" + m.path, "/B=115200"], stdin=slave, stdout=slave,
                         stderr=subprocess.PIPE, cwd=A.examples, preexec_fn=os.setpgrp)
    screen = b""
    end = time.monotonic() + 15
    while b"(Y/N)" not in screen and time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            screen += os.read(master, 4096)
    if b"(Y/N)" not in screen:
        fail("no confirmation: %r" % screen[-300:])
    p.send_signal(signal.SIGTSTP)
    if not wait_for_state(p.pid, "T", 5):
        fail("Ctrl-Z at the confirmation did not stop zep")
    if termios.tcgetattr(slave) != settings:
        fail("the terminal is raw while zep is stopped")
    p.send_signal(signal.SIGCONT)
    time.sleep(0.3)
    os.write(master, b"n")
    _, err = p.communicate(timeout=30)
    if p.returncode != 1:
        fail("exit %d after Ctrl-Z, fg and N at the confirmation; stderr %r" % (p.returncode, err))
    if termios.tcgetattr(slave) != settings:
        fail("the terminal was left changed")
    os.close(slave)
    os.close(master)
    m.check_device_back("after N")
    m.finish()


def case_list():
    """zep --list names the ttyS ports the kernel found a UART for, each with its state."""
    p = subprocess.run([A.zep, "--list"], capture_output=True, text=True, timeout=30)
    if p.returncode != 0:
        fail("exit %d: %r" % (p.returncode, p.stderr))
    listed = p.stdout.splitlines()
    for line in listed:
        if not re.fullmatch(r"/dev/\S+( -> /dev/\S+)?  (free|busy: process \d+ "
                            r"(holds its lock file|has it open))", line):
            fail("line %r" % line)
    ttys = sorted((n for n in os.listdir("/dev") if re.fullmatch(r"ttyS\d+", n) and has_uart(n)),
                  key=lambda n: int(n[4:]))
    shown = [l.split()[0][5:] for l in listed if re.match(r"/dev/ttyS\d+ ", l)]
    if shown != ttys:
        fail("listed %r, the ports with a UART are %r" % (shown, ttys))
    if not listed and p.stderr != "zep: no serial devices found\n":
        fail("an empty list without its line: %r" % p.stderr)


CASES = {name[5:]: f for name, f in list(globals().items()) if name.startswith("case_")}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("zep", "modem", "examples"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    A = parser.parse_args()
    CASES[A.case]()
