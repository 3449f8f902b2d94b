#!/usr/bin/env python3
"""zep.exe under Wine against zep-modem on a pty, in real time. Wine maps COMn to a Unix
device by a link in its prefix (dosdevices/comN -> /dev/pts/M), so the program opens
\\\\.\\COMn and talks to the simulated modem on the pty's other end. Each case checks the exit
code, the output against zep-sim's for the same run, what zep-modem saved and that the pty's
settings are back as zep.exe found them.

usage: zep_exe_test.py --modem ZEP_MODEM --sim ZEP_SIM --loader LOADER.hex --code CODE.hex
                       --examples DIR CASE
The Wine prefix and the Windows tree come in ZEP_WINE_PREFIX and ZEP_WINDOWS_TREE; without
Wine or zep.exe the case is skipped (exit 77), except in CI.
"""
import argparse
import json
import os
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
NOBODY = 65534


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def wine_env(prefix):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_server(env, user=()):
    """A Wine server that outlives each program, and Wine's own services started by a
    program whose output goes nowhere: they keep the standard streams of the program that
    started them, and a case reads zep.exe's to their end."""
    subprocess.run([*user, "wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    subprocess.run([*user, "timeout", "-k", "5", "60", "wine",
                    os.path.join(A.tree, "zep.exe"), "--version"], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def link_port(prefix, number, device):
    link = os.path.join(prefix, "dosdevices", "com%d" % number)
    if os.path.lexists(link):
        os.remove(link)
    if device:
        os.symlink(device, link)


def line_settings(attributes):
    """What of a tty's settings a COM port's DCB holds: speed, character size, parity, stop
    bits, flow control. Wine keeps the rest of the termios its own way."""
    iflag, _, cflag, _, ispeed, ospeed, _ = attributes
    return (ispeed, ospeed, iflag & (termios.IXON | termios.IXOFF),
            cflag & (termios.CSIZE | termios.PARENB | termios.PARODD | termios.CSTOPB |
                     termios.CRTSCTS))


class Modem:
    """zep-modem on a new pty; the test holds the pty open itself, so that its settings can
    be read after zep.exe has gone."""

    def __init__(self, *args):
        self.save = tempfile.mkdtemp(prefix="zep-wine-")
        self.proc = subprocess.Popen([A.modem, "--pty", "--once", "--save=" + self.save, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            fail("zep-modem gave no pty: " + self.proc.stderr.read().decode())
        self.holder = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        # Settings unlike the run's, so that a port left as the run set it shows.
        found = termios.tcgetattr(self.holder)
        found[2] = (found[2] & ~(termios.CSIZE | termios.CSTOPB)) | termios.CS7 | termios.PARENB
        found[4] = found[5] = termios.B38400
        termios.tcsetattr(self.holder, termios.TCSANOW, found)
        self.settings = line_settings(termios.tcgetattr(self.holder))
        self.log = b""

    def wait_for_log(self, step, seconds):
        end = time.monotonic() + seconds
        while step.encode() not in self.log:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.proc.stderr], [], [], max(left, 0))
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                fail("the modem's log never told of %r:\n%s" % (step, self.log.decode()))
            self.log += chunk

    def check_settings_back(self):
        now = line_settings(termios.tcgetattr(self.holder))
        if now != self.settings:
            fail("zep.exe left the port's settings changed: %r, found %r" % (now, self.settings))

    def finish(self):
        os.close(self.holder)
        try:
            _, log = self.proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("zep-modem did not end when the line closed")
        self.log += log
        with open(os.path.join(self.save, "summary.json")) as f:
            summary = json.load(f)
        saved = {name: open(os.path.join(self.save, name), "rb").read()
                 for name in ("loader.bin", "code.bin")}
        shutil.rmtree(self.save)
        return summary, saved


def zep_exe(args, env, user=(), timeout=150, cwd=None):
    """zep.exe under Wine; its exit code, output (line ends as on Linux), errors and time."""
    cmd = [*user, "timeout", "-k", "5", str(timeout), "wine",
           os.path.join(A.tree, "zep.exe"), *args]
    start = time.monotonic()
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                       cwd=cwd or A.examples)
    out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    return r.returncode, out, r.stderr.decode("utf-8", "replace"), time.monotonic() - start


def sim(modem_options, switches):
    r = subprocess.run([A.sim, "--modem=" + modem_options, "--dir=" + A.examples, *switches],
                       capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def carried(hex_file):
    """The image as the program carries and sends it: each HEX record in raw byte form."""
    with open(hex_file) as f:
        return b"".join(bytes.fromhex(line.strip()[1:]) for line in f if line.strip())


def download(rate, com):
    """A whole download at rate with the modem's own flow control."""
    env = wine_env(A.prefix)
    m = Modem()
    link_port(A.prefix, com, m.path)
    switches = ["/P", "/B=%d" % rate]
    rc, out, err, _ = zep_exe(["--device=COM%d" % com, *switches], env)
    link_port(A.prefix, com, None)
    if rc != 0 or not out.endswith("  Modem reports successful download!\n"):
        fail("exit %d\n%s\n%s" % (rc, out[-600:], err))
    sim_rc, sim_out = sim("", switches)
    if sim_rc != rc or sim_out != out:
        fail("zep.exe's output differs from zep-sim's:\n--- zep.exe\n%s\n--- zep-sim\n%s"
             % (out, sim_out))
    m.check_settings_back()
    summary, saved = m.finish()
    for image, hex_file in (("loader", A.loader), ("code", A.code)):
        if saved[image + ".bin"] != carried(hex_file):
            fail("the modem saved a %s other than the one carried" % image)
        if summary[image]["verdict"] != 20 or summary[image]["bytes"] != len(carried(hex_file)):
            fail("the modem's %s: %r" % (image, summary[image]))
    if summary["run_rate"] != rate:
        fail("the modem heard the run at %r bit/s" % summary["run_rate"])


def case_download_57600():
    download(57600, 5)


def case_download_115200():
    download(115200, 6)


def refused_at_once(rc, out, err, took, code, words):
    if rc != code:
        fail("exit %d, wanted %d; stderr %r" % (rc, code, err))
    lines = [l for l in err.splitlines() if l.startswith("zep: ")]
    if len(lines) != 1 or words not in lines[0]:
        fail("wanted one line saying %r, got %r" % (words, err))
    # Before the banner and the confirmation: the program never ran.
    if out:
        fail("the program ran: %r" % out)
    if took > 20:
        fail("refusing took %.1f s" % took)


def case_missing_port():
    env = wine_env(A.prefix)
    link_port(A.prefix, 9, None)
    for device in ("--device=COM9", "--device=\\\\.\\COM9"):
        rc, out, err, took = zep_exe([device, "/P"], env)
        refused_at_once(rc, out, err, took, 80, "COM9: no such serial device")
    # /C=3 is COM3: the prefix's com3 leads to a device this machine does not have.
    link_port(A.prefix, 3, "/dev/zep-no-such-tty")
    rc, out, err, took = zep_exe(["/C=3", "/P"], env)
    link_port(A.prefix, 3, None)
    refused_at_once(rc, out, err, took, 80, "COM3: no such serial device")


def case_busy_port():
    """The modem's pty held exclusively by another program: Wine's open of it fails as the
    tty's own would, and zep --list marks it busy. The exclusive flag keeps out everyone but root, so zep.exe runs as an
    ordinary user here, in a prefix of that user's own."""
    if os.geteuid() != 0:
        print("SKIP: needs root to run zep.exe as another user")
        sys.exit(77)
    home = tempfile.mkdtemp(prefix="zep-wine-user-")
    os.chown(home, NOBODY, NOBODY)
    user = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
    env = wine_env(os.path.join(home, "prefix"))
    env["HOME"] = home
    try:
        made = subprocess.run([*user, "timeout", "-k", "5", "240", "wineboot", "--init"], env=env,
                              capture_output=True)
        if made.returncode != 0:
            fail("no Wine prefix for the ordinary user: %r" % made.stderr[-300:])
        start_server(env, user)
        m = Modem()
        os.chmod(m.path, 0o666)
        import fcntl
        fcntl.ioctl(m.holder, termios.TIOCEXCL)
        link_port(env["WINEPREFIX"], 7, m.path)
        rc, out, err, took = zep_exe(["--device=COM7", "/P"], env, user=user, cwd=home)
        refused_at_once(rc, out, err, took, 83, "COM7: busy")
        # zep --list finds the port, though the system's own list has no name for it.
        rc, out, err, _ = zep_exe(["--list"], env, user=user, cwd=home)
        if rc != 0 or "COM7  (busy)\n" not in out:
            fail("zep --list: exit %d, %r %r" % (rc, out, err))
        # Nothing was sent to the modem.
        fcntl.ioctl(m.holder, termios.TIOCNXCL)
        os.close(m.holder)
        m.proc.send_signal(signal.SIGTERM)
        _, log = m.proc.communicate(timeout=15)
        if b"heard" in log or b"received" in log:
            fail("the modem heard something: %r" % log)
        shutil.rmtree(m.save, ignore_errors=True)
    finally:
        subprocess.run([*user, "timeout", "30", "wineserver", "-k"], env=env,
                       capture_output=True)
        shutil.rmtree(home, ignore_errors=True)


def case_modem_killed_mid_download():
    """The modem's end goes away while the code is sent: one message, the program's own
    failure path, a status of the program's."""
    env = wine_env(A.prefix)
    m = Modem()
    link_port(A.prefix, 8, m.path)
    cmd = ["timeout", "-k", "5", "150", "wine", os.path.join(A.tree, "zep.exe"),
           "--device=COM8", "/P", "/B=115200"]
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env, cwd=A.examples)
    m.wait_for_log("erase done, waiting for the modem code", 60)
    time.sleep(3)
    m.proc.kill()
    m.proc.wait()
    os.close(m.holder)
    start = time.monotonic()
    out, err = p.communicate(timeout=100)
    took = time.monotonic() - start
    link_port(A.prefix, 8, None)
    shutil.rmtree(m.save, ignore_errors=True)
    out = out.decode("utf-8", "replace").replace("\r\n", "\n")
    err = err.decode("utf-8", "replace")
    if p.returncode in (0, 20, 124) or "ERROR(" not in out:
        fail("exit %d, output %r" % (p.returncode, out[-500:]))
    if "successful" in out:
        fail("a lost line reported success")
    lines = [l for l in err.splitlines() if l.startswith("zep: COM8: ")]
    if len(lines) != 1:
        fail("wanted one message naming the port, got %r" % err)
    if took > 30:
        fail("zep.exe took %.1f s to end after the line was lost" % took)


def main():
    global A
    parser = argparse.ArgumentParser()
    for option in ("--modem", "--sim", "--loader", "--code", "--examples"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    A = parser.parse_args()
    A.prefix = os.environ.get("ZEP_WINE_PREFIX", "")
    A.tree = os.environ.get("ZEP_WINDOWS_TREE", "")
    missing = [what for what, there in (
        ("wine (scripts/setup.sh)", shutil.which("wine")),
        ("zep.exe (scripts/build.sh windows)", os.path.isfile(os.path.join(A.tree, "zep.exe"))),
        ("the Wine prefix", os.path.isfile(os.path.join(A.prefix, "system.reg"))))
        if not there]
    if missing:
        print("missing:", ", ".join(missing))
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    start_server(wine_env(A.prefix))
    globals()["case_" + A.case]()
    print("ok:", A.case)


if __name__ == "__main__":
    main()
