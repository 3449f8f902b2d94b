#!/usr/bin/env python3
"""zep against zep-modem over a pty, in real time: each case checks zep's output against
zep-sim's for the same run, the exit code, what zep-modem saved, and that the tty is back as
zep found it (settings and lock).

usage: zep_pty_test.py --zep ZEP --modem ZEP_MODEM --sim ZEP_SIM --loader LOADER.hex
                       --code CODE.hex --examples DIR CASE
"""
import argparse
import fcntl
import json
import os
import re
import select
import shutil
import struct
import threading
import signal
import subprocess
import sys
import tempfile
import termios
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402
import schema_check  # noqa: E402

A = None
FAST = "flow=0"  # writes take no time: no XOFF, so no race with the host's scheduling


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


class Modem:
    """zep-modem on a new pty; the test holds the slave open itself for the whole case, so
    that the download session spans it and the tty can be examined after zep has gone."""

    def __init__(self, *args):
        self.save = tempfile.mkdtemp(prefix="zep-e2e-")
        self.proc = subprocess.Popen([A.modem, "--pty", "--once", "--save=" + self.save, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            fail("zep-modem gave no pty: " + self.proc.stderr.read().decode())
        self.holder = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        self.settings = termios.tcgetattr(self.holder)
        self.log = b""

    def wait_for_log(self, step, seconds):
        """Reads the modem's log until it tells of step; the limit is for a run gone wrong."""
        end = time.monotonic() + seconds
        while step.encode() not in self.log:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.proc.stderr], [], [], max(left, 0))
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                fail("the modem's log never told of %r:\n%s" % (step, self.log.decode()))
            self.log += chunk

    def check_tty_restored(self):
        if termios.tcgetattr(self.holder) != self.settings:
            fail("zep left the tty's settings changed")
        probe = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            fail("zep left the tty locked")
        finally:
            os.close(probe)

    def finish(self):
        """Closes the line; returns the summary zep-modem saved and its log."""
        os.close(self.holder)
        try:
            _, log = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("zep-modem did not end when the line closed")
        log = self.log + log
        with open(os.path.join(self.save, "summary.json")) as f:
            summary = json.load(f)
        self.saved_files = {name: open(os.path.join(self.save, name), "rb").read()
                            for name in ("loader.bin", "code.bin")}
        shutil.rmtree(self.save)
        return summary, log.decode()

    def saved(self, name):
        return self.saved_files[name]


class Terminal:
    """A terminal of the test's own (80x25) for zep's standard input and output."""

    def __init__(self, *args, errors_here=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.slave_path = os.ttyname(slave)
        self.settings = termios.tcgetattr(slave)
        self.proc = subprocess.Popen([A.zep, *args], stdin=slave, stdout=slave,
                                     stderr=slave if errors_here else subprocess.PIPE,
                                     cwd=A.examples, start_new_session=True)
        self.slave = slave
        self.screen = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.screen += data

    def wait_for(self, text, seconds):
        end = time.monotonic() + seconds
        while text.encode() not in self.screen:
            if time.monotonic() > end or self.proc.poll() is not None:
                fail("no %r at the terminal; it shows %r" % (text, self.screen[-400:]))
            time.sleep(0.02)

    def finish(self, timeout=30):
        _, err = self.proc.communicate(timeout=timeout)
        if termios.tcgetattr(self.slave) != self.settings:
            fail("zep left the terminal's settings changed")
        os.close(self.slave)
        return self.proc.returncode, (err or b"").decode()


def zep(*args, device=None, stdin=b"", env=None, timeout=60, cwd=None):
    cmd = [A.zep] + (["--device=" + device] if device else []) + list(args)
    start = time.monotonic()
    r = subprocess.run(cmd, input=stdin, capture_output=True, cwd=cwd or A.examples, env=env,
                       timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode(), \
        time.monotonic() - start


def sim(modem_options, *switches, directory=None):
    r = subprocess.run([A.sim, "--modem=" + modem_options, "--dir=" + (directory or A.examples),
                        *switches], capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def catalogue_options(name):
    out = subprocess.run([A.sim, "--list-faults"], capture_output=True, text=True).stdout
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.split() and line.split()[0] == name:
            return lines[i + 1].split("--modem=", 1)[1].strip()
    fail("no catalogue entry " + name)


def same_as_sim(modem_options, switches, rc, out, directory=None):
    sim_rc, sim_out = sim(modem_options, *switches, directory=directory)
    if rc != sim_rc:
        fail("zep exit %d, zep-sim exit %d for the same run" % (rc, sim_rc))
    if out != sim_out:
        fail("zep's output differs from zep-sim's:\n--- zep\n%s\n--- zep-sim\n%s" % (out, sim_out))


def carried(hex_file):
    """The image as the program carries and sends it: each HEX record in raw byte form."""
    with open(hex_file) as f:
        return b"".join(bytes.fromhex(line.strip()[1:]) for line in f if line.strip())


def failure_case(entry, status, *extra_modem):
    """A fault from the catalogue over the pty: zep ends as zep-sim does, and the modem's
    own refusal is never put on the line."""
    options = ",".join([catalogue_options(entry), *extra_modem]).strip(",")
    m = Modem("--modem=" + options)
    switches = ["/P", "/B=115200"]
    rc, out, err, _ = zep(*switches, device=m.path)
    if rc != status:
        fail("exit %d, wanted %d; stderr:\n%s" % (rc, status, err))
    if "the line, not the modem" in err:
        fail("the modem's own fault blamed on the line: %r" % err)
    same_as_sim(options, switches, rc, out)
    m.check_tty_restored()
    return m.finish()


# --- cases


def download(*options, cwd=None, directory=None):
    """A whole download at 115,200 bit/s, nvx.cfg read in directory; the modem's summary,
    zep's stderr and wall time."""
    m = Modem("--modem=" + FAST)
    switches = ["/P", "/B=115200"]
    rc, out, err, wall = zep(*options, *switches, device=m.path, timeout=120, cwd=cwd)
    if rc != 0 or "Modem reports successful download!" not in out:
        fail("exit %d\n%s\n%s" % (rc, out, err))
    same_as_sim(FAST, switches, rc, out, directory)
    m.check_tty_restored()
    summary, _ = m.finish()
    for image, hex_file in (("loader", A.loader), ("code", A.code)):
        s = summary[image]
        if not s["complete"] or s["verdict"] != 20 or s["error_status"] != -1:
            fail("%s as the modem took it: %r" % (image, s))
        if m.saved(image + ".bin") != carried(hex_file):
            fail(image + ".bin is not the carried image")
    return summary, err, wall


def case_download():
    """From a directory without nvx.cfg, --dir names the one the program reads it in."""
    elsewhere = tempfile.mkdtemp(prefix="zep-e2e-")
    summary, err, wall = download("--dir=" + A.examples, cwd=elsewhere)
    os.rmdir(elsewhere)
    script = [l.strip() for l in open(os.path.join(A.examples, "nvx.cfg")) if l.strip()]
    if summary["config_lines"] != script:
        fail("configuration lines %r, nvx.cfg has %r" % (summary["config_lines"], script))
    if err:
        fail("stderr %r" % err)
    print("download took %.1f s" % wall)


def case_download_without_nvx_cfg():
    """The program goes on without its configuration; zep says where DOS looked for it."""
    empty = os.path.realpath(tempfile.mkdtemp(prefix="zep-e2e-"))
    summary, err, _ = download(cwd=empty, directory=empty)
    os.rmdir(empty)
    if summary["config_lines"]:
        fail("configuration lines %r from no nvx.cfg" % summary["config_lines"])
    if err != "zep: DOS found no file nvx.cfg in %s\n" % empty:
        fail("stderr %r" % err)


def case_options():
    """--help says where nvx.cfg is read, lists every switch and the signals that abort a
    flash; --dir takes only a directory, before any run."""
    rc, out, err, _ = zep("--help")
    flat = " ".join(out.split())
    for wanted in ("reads the modem commands of nvx.cfg from the DOS current directory: the "
                   "current directory, or --dir", "--dir=PATH", "/C=n", "/B=n", "/I=n IRQ",
                   "/A=hex", "/Q", "/P", "/?", "SIGTERM", "SIGHUP", "Ctrl-\\"):
        if rc != 0 or wanted not in flat:
            fail("--help: exit %d, no %r in %r" % (rc, wanted, out))
    for path, reason in (("/nonexistent", "No such file or directory"),
                         (os.path.join(A.examples, "nvx.cfg"), "not a directory")):
        rc, out, err, took = zep("--dir=" + path, "/Q", device="/nonexistent/tty")
        wanted = "zep: --dir: %s: %s (see zep --help)\n" % (path, reason)
        if rc != 2 or err != wanted or out or took > 5:
            fail("--dir=%s: exit %d in %.1f s, stderr %r, wanted %r" % (path, rc, took, err, wanted))


def case_wrong_platform():
    summary, _ = failure_case("platform_14", 16)
    if summary["loader"]["chars_received"] != 0:
        fail("a refused modem got payload bytes")


def case_silent_modem():
    failure_case("no_wake_reply", 15)


def case_line_turned_too_late():
    """A modem of another platform whose identification follows the probe answer at once:
    on a pty zep often turns round first (--trace slows it, so that it often does not), and
    then the country comes as the filler the pty makes of it at 9,600 bit/s. zep blames the
    line exactly when the --log's identification begins with that filler, gives the
    turnaround once, and never blames the line for the modem's own refusal."""
    blamed_runs = 0
    for attempt in range(12):
        m = Modem("--modem=ident_gap_ms=0,platform=14")
        rc, out, err, _ = zep("--log", "--trace=/dev/null", "/P", "/B=115200", device=m.path)
        m.check_tty_restored()
        m.finish()
        turnarounds = re.findall(r"\] probe turnaround ([0-9.]+) ms \(the answer's arrival to "
                                 r"the tty at 115200 bit/s\)\n", err)
        ident = re.search(r"\] identification: country (\d+)", err)
        blamed = re.search(r"\nzep: the line, not the modem, failed the identification: it "
                           r"began with( 0xFF)+, what a tty still at 9600 bit/s makes of "
                           r"characters at 115200 bit/s; the tty changed speed too late after "
                           r"the probe answer \(([0-9.]+) ms\); try again", err)
        if rc not in (15, 16, 18) or len(turnarounds) != 1 or not ident:
            fail("attempt %d: exit %d, stderr %r" % (attempt, rc, err))
        if bool(blamed) != (ident.group(1) == "255") or \
                (blamed and blamed.group(2) != turnarounds[0]):
            fail("attempt %d: the line blamed %s for an identification of country %s: %r" %
                 (attempt, "" if blamed else "not", ident.group(1), err))
        if blamed:
            blamed_runs += 1
            print("attempt %d: turnaround %s ms, the line blamed" % (attempt, turnarounds[0]))
            break
    if not blamed_runs:
        fail("zep turned round before the identification in each of 12 runs")


# One character at 115,200 bit/s, 8N1, in microseconds.
FRAME_US = 10 / 115200 * 1e6
# What zep may still start once an XOFF is there to be read on its tty. On a pty its clock
# runs up to 1,400 us ahead of real time and looks at the tty each time it gets that far,
# what started meanwhile going out in one write just before the look; after a late wake-up
# it lets the PC's time catch up by at most 500 us. So up to 1,900 us pass on the PC before
# its UART has the XOFF (that many starts a frame apart); the driver then stops, and the
# character in the transmit holding register still goes.
PC_AFTER_XOFF = int((1400 + 500) / FRAME_US) + 1 + 1
# The kernel carries a pty's characters in a worker of its own, which a busy host may run
# late: zep may write a few more before the XOFF is there for it to read.
PTY_IN_FLIGHT = 7


def case_xoff_never_lifted():
    summary, _ = failure_case("loader_xoff_stuck", 13, FAST)
    got = summary["loader"]["chars_received"]
    # Counted from when the XOFF was on the line: what the modem heard before it (byte 1000
    # and whatever came in the same reads, as many as the modem was late) is not zep's.
    after = summary["most_after_xoff"]
    if summary["xoff_sent"] != 1 or got - after < 1000 or summary["loader"]["complete"]:
        fail("after an XOFF at byte 1000 the modem got %d bytes: %r" % (got, summary))
    if after > PC_AFTER_XOFF + PTY_IN_FLIGHT:
        fail("%d bytes reached the modem after its XOFF, wanted at most %d + %d" %
             (after, PC_AFTER_XOFF, PTY_IN_FLIGHT))


def case_bad_checksum_verdict():
    summary, _ = failure_case("loader_verdict_25", 25, FAST)
    if summary["loader"]["verdict"] != 25:
        fail("verdict %r" % summary["loader"]["verdict"])


def case_early_verdict():
    """A 20 that the modem sent before it had the loader's last byte (right after the one
    before it, and seven before it) is an unexpected byte over a pty, as in zep-sim: the PC
    runs ahead of real time, and only the tty's line says when the last byte left. Quiet:
    whether the 20 comes before or after the last byte is queued is the host's timing."""
    for at in (6186, 6180):
        options = "fault=payload_status:20:%d:1" % at
        m = Modem("--modem=" + options)
        switches = ["/Q", "/B=115200"]
        rc, out, err, _ = zep(*switches, device=m.path)
        if rc != 32:
            fail("a 20 after loader byte %d: exit %d, wanted 32; stderr:\n%s" % (at, rc, err))
        same_as_sim(options, switches, rc, out)
        m.check_tty_restored()
        m.finish()


def case_device_missing():
    """A device that is not there ends the run at once: no confirmation, no handshake."""
    runs = [subprocess.Popen([A.zep, "--device=" + d, "/Q"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=A.examples)
            for d in ("/nonexistent/ttyUSB9", "/etc/passwd")]
    env = dict(os.environ, ZEP_DEVICE="/nonexistent/ttyACM7")
    runs.append(subprocess.Popen([A.zep, "/Q"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 cwd=A.examples, env=env))
    hint = ": no such serial device: name the modem's port with --device=PATH " \
           "(zep --list shows them)\n"
    wanted = [(80, "zep: /nonexistent/ttyUSB9" + hint),
              (81, "zep: /etc/passwd: not a serial device (a regular file)\n"),
              (80, "zep: /nonexistent/ttyACM7" + hint)]
    for p, (code, message) in zip(runs, wanted):
        out, err = p.communicate(timeout=30)
        if p.returncode != code or err.decode() != message or out:
            fail("exit %d, stderr %r, stdout %r; wanted %d and %r" %
                 (p.returncode, err, out, code, message))


def case_device_busy():
    m = Modem("--fault=no_wake_reply")
    first = subprocess.Popen([A.zep, "--device=" + m.path, "/Q"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=A.examples)
    m.wait_for_log("wake sequence heard", 30)  # the first zep has the tty and is using it
    rc, out, err, took = zep("/Q", device=m.path)
    lock = "/var/lock/LCK.." + m.path[len("/dev/"):].replace("/", "_")
    if rc != 83 or err != "zep: %s: busy: process %d holds %s\n" % (m.path, first.pid, lock):
        fail("second zep: exit %d, stderr %r" % (rc, err))
    if out or took > 2:
        fail("second zep: %.1f s, stdout %r" % (took, out))
    first.communicate(timeout=30)
    if first.returncode != 15:
        fail("first zep: exit %d" % first.returncode)
    m.check_tty_restored()
    summary, _ = m.finish()
    if summary["chars_ignored"] != 0:
        fail("the second zep put bytes on the line")


def download_then(action, at_s, *options):
    """Starts a quiet download and does action(zep process, modem) at_s seconds in."""
    m = Modem("--modem=" + FAST)
    p = subprocess.Popen([A.zep, "--device=" + m.path, *options, "/Q", "/B=115200"],
                         stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=A.examples)
    time.sleep(at_s)
    acted = time.monotonic()
    action(p, m)
    out, err = p.communicate(timeout=60)
    return m, p.returncode, out.decode(), err.decode(), time.monotonic() - acted


def report_of(path):
    """A report zep wrote, checked against the schema; no temporary file is left."""
    if os.path.exists(path + ".tmp"):
        fail("the report's temporary file was left")
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    with open(A.schema) as f:
        errors = schema_check.validate(json.load(f), doc)
    if errors:
        fail("the report does not fit the schema: %r" % errors[:5])
    return doc


def case_identify_then_download():
    """--identify reads the modem and refuses it, asking nothing: the modem does not erase,
    and a download after it, on the same modem, succeeds. Both runs report."""
    m = Modem("--modem=" + FAST)
    work = tempfile.mkdtemp(prefix="zep-e2e-")
    report = os.path.join(work, "identify.json")
    rc, out, err, took = zep("--identify", "--report=" + report, "/B=115200", device=m.path,
                             timeout=30)
    if rc != 0 or "This modem fits." not in out or "Nothing was written" not in out:
        fail("--identify: exit %d\n%s\n%s" % (rc, out, err))
    m.wait_for_log("refused this modem", 5)
    if b"erase" in m.log:
        fail("the modem erased after --identify:\n" + m.log.decode())
    doc = report_of(report)
    ident = doc["identification"]
    if doc["mode"] != "identify" or not ident["fits"] or ident["answer"] != "refusal" or \
            [p["kind"] for p in doc["phases"]] != ["handshake"] or doc["final"]["exit_code"] != 0 \
            or doc["final"]["download_succeeded"]:
        fail("the report of --identify: %r" % {k: doc[k] for k in ("mode", "identification",
                                                                   "final")})
    shutil.rmtree(work)
    rc, out, err, _ = zep("/P", "/B=115200", device=m.path, timeout=120)
    if rc != 0 or "Modem reports successful download!" not in out:
        fail("the download after --identify: exit %d\n%s\n%s" % (rc, out, err))
    m.check_tty_restored()
    summary, _ = m.finish()
    if not summary["code"]["complete"] or summary["code"]["verdict"] != 20:
        fail("the modem's code after --identify and a download: %r" % summary["code"])


def case_identify_wrong_country():
    """A modem ZEP does not fit: the exit code is the download's, and the test that failed
    is named."""
    m = Modem("--modem=country=5")
    rc, out, err, took = zep("--identify", "/B=115200", device=m.path, timeout=30)
    if rc != 18 or "ERROR(18)" not in out or "country 5 is not one ZEP fits" not in out:
        fail("--identify of country 5: exit %d\n%s\n%s" % (rc, out, err))
    if took > 10:
        fail("--identify took %.1f s" % took)
    m.check_tty_restored()
    m.finish()


def case_sigterm_mid_download():
    """The run ends through the program's own failure path, and its report tells so. The
    PC's UART sends nothing once the run is being ended: the log's count of code bytes sent
    stops where the modem's does, and says how many the line never carried."""
    work = tempfile.mkdtemp(prefix="zep-e2e-")
    report = os.path.join(work, "run.json")
    picture = os.path.join(work, "run.svg")
    m, rc, out, err, took = download_then(lambda p, m: p.send_signal(signal.SIGTERM), 10.0,
                                          "--report=" + report, "--timeline=" + picture,
                                          "--log")
    if took > 1.5:
        fail("zep took %.1f s to end after SIGTERM" % took)
    if rc in (0, 20) or "ERROR(" not in out:
        fail("exit %d, output %r" % (rc, out))
    if "ending the run" not in err:
        fail("stderr %r" % err)
    m.check_tty_restored()
    summary, _ = m.finish()
    if summary["code"]["complete"]:
        fail("the code was sent whole after SIGTERM")
    stopped = re.search(r"code stopped after (\d+) of \d+ bytes", err)
    never = re.search(r"the run is being ended; (\d+) bytes the PC sent never left", err)
    if not stopped or not never or "code 100% sent" in err:
        fail("the log does not say where the code stopped and what never left:\n" + err)
    received = summary["code"]["chars_received"]
    sent = int(stopped.group(1))
    # The program's count is of bytes its UART sent; the modem has those that left.
    if not received <= sent <= received + int(never.group(1)) + 1:
        fail("the log says %d code bytes sent and %s never left; the modem got %d" %
             (sent, never.group(1), received))
    doc = report_of(report)
    svg = ET.parse(picture).getroot()
    shutil.rmtree(work)
    bands = [g.get("data-kind") for g in svg.iter("{http://www.w3.org/2000/svg}g")
             if g.get("class") == "phase"]
    if bands != [p["kind"] for p in doc["phases"]]:
        fail("the picture's bands %r, the report's phases %r" % (bands, doc["phases"]))
    final, last = doc["final"], doc["phases"][-1]
    if (final["exit_code"], final["status"]) != (rc, rc) or final["download_succeeded"] or \
            final["ended_by"] != "Terminated" or doc["device"] != m.path or \
            doc["clock"] != "real" or last["ended"] or last["kind"] != "code":
        fail("the report of a run ended by SIGTERM: final %r, device %r, last phase %r" %
             (final, doc["device"], {k: last[k] for k in ("kind", "ended", "bytes_sent")}))
    if last["verdict"] is not None or last["bytes_sent"] < 1000:
        fail("the report's code phase: %r" % {k: last[k] for k in ("bytes_sent", "verdict")})


def case_pty_closed_mid_download():
    def close_line(p, m):
        m.proc.kill()
        os.close(m.holder)
        m.proc.wait()
    before = os.times()
    m, rc, out, err, took = download_then(close_line, 8.0)
    used = os.times()
    cpu = (used.children_user + used.children_system) - (before.children_user +
                                                         before.children_system)
    if rc in (0, 20) or "ERROR(" not in out:
        fail("exit %d, output %r" % (rc, out))
    shutil.rmtree(m.save, ignore_errors=True)
    lines = [l for l in err.splitlines() if l.startswith("zep: " + m.path)]
    if len(lines) != 1:
        fail("wanted one message naming the device, got %r" % err)
    if took > 5 or cpu > 5:
        fail("%.1f s and %.1f s of CPU after the line closed" % (took, cpu))


def case_ctrl_c_at_prompt():
    """Ctrl-C is Ctrl-Break: the confirmation reads with function 07h, which checks for no
    break, so it reads 03h, no answer: DOS shows no ^C and the question still waits, as in
    zep-sim; N then ends the run, and the line is never touched."""
    m = Modem("--modem=" + FAST)
    t = Terminal("--device=" + m.path, "/B=115200")
    t.wait_for("(Y/N)", 10)
    t.proc.send_signal(signal.SIGINT)
    time.sleep(0.5)
    if b"^C" in t.screen:
        fail("DOS showed ^C at the confirmation, where it checks for no break")
    if t.proc.poll() is not None:
        fail("Ctrl-C at the confirmation ended the run (exit %d)" % t.proc.returncode)
    os.write(t.master, b"n")
    rc, err = t.finish()
    sim_rc = subprocess.run([A.sim, "--keys=^Break,@1s,n", "/B=115200"], capture_output=True,
                            cwd=A.examples, timeout=30).returncode
    if rc != sim_rc:
        fail("exit %d after Ctrl-C and N at the prompt, zep-sim %d; stderr %r" %
             (rc, sim_rc, err))
    m.check_tty_restored()
    summary, _ = m.finish()
    if summary["run_rate"] != 0 or summary["chars_ignored"] != 0:
        fail("the line was used after the operator said no")


def case_bar_at_a_terminal_then_sigterm():
    """At a terminal the bar is drawn in place; SIGTERM mid-code ends the run in a second,
    the terminal and the tty put back."""
    m = Modem("--modem=" + FAST)
    t = Terminal("--device=" + m.path, "/P", "/B=115200")
    t.wait_for("\u2588\u2588", 30)
    t.proc.send_signal(signal.SIGTERM)
    acted = time.monotonic()
    rc, err = t.finish()
    if time.monotonic() - acted > 1.5 or rc in (0, 20):
        fail("exit %d, %.1f s after SIGTERM" % (rc, time.monotonic() - acted))
    # The blocks overwrite the row of light shades where it stands: no line between them.
    first_block = t.screen.index("\u2588".encode())
    shades = t.screen.rindex("\u2591".encode(), 0, first_block)
    if b"\n" in t.screen[shades:first_block]:
        fail("the bar is not drawn in place: %r" % t.screen[shades - 20:first_block + 3])
    m.check_tty_restored()
    m.finish()


def case_own_lines_below_the_screen():
    """zep's own lines, its standard error on the terminal it draws the PC's screen on, go
    on a cleared row below the screen while it is drawn, not where the screen's cursor is,
    and all of them follow the screen when it ends."""
    m = Modem("--modem=" + FAST)
    t = Terminal("--device=" + m.path, "--log", "/P", "/B=115200", errors_here=True)
    t.wait_for("\u2588\u2588", 30)
    t.proc.send_signal(signal.SIGTERM)
    rc, _ = t.finish()
    time.sleep(0.2)  # the reader's last chunk
    said = b"zep: Terminated: ending the run"
    first, last = t.screen.find(said), t.screen.rfind(said)
    if rc in (0, 20) or first < 0 or not t.screen[:first].endswith(b"\r\n\x1b[2K"):
        fail("exit %d; zep's line not drawn on a row of its own: %r" % (rc, t.screen[-600:]))
    # At the end every line, the log's too, follows the screen's last drawing.
    ending = t.screen[t.screen.rfind("\u2588".encode()):]
    if not t.screen[:last].endswith(b"\x1b[2K") or \
            not 0 <= ending.rfind(b"handshake 2: wake sequence") < ending.rfind(said):
        fail("the lines after the screen: %r" % ending[-800:])
    m.check_tty_restored()
    m.finish()


def case_output_to_a_closed_pipe():
    """Standard output that goes away: the run still ends cleanly, with the tty given back
    and the program's own exit code, its outcome said on standard error."""
    m = Modem("--modem=" + catalogue_options("platform_14"))
    p = subprocess.Popen([A.zep, "--device=" + m.path, "/P", "/B=115200"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=A.examples)
    p.stdout.read(10)
    p.stdout.close()
    err = p.stderr.read().decode()
    p.wait(timeout=30)
    if p.returncode != 16 or "; the program ended with exit code 16: the modem's platform does " \
            "not fit\n" not in err:
        fail("exit %d with its output gone, wanted 16; stderr %r" % (p.returncode, err))
    m.check_tty_restored()
    m.finish()


CASES = {name[5:]: f for name, f in list(globals().items()) if name.startswith("case_")}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("zep", "modem", "sim", "loader", "code", "examples", "schema"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    A = parser.parse_args()
    CASES[A.case]()
