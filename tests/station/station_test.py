#!/usr/bin/env python3
"""zep-station against several zep-modem on ptys, in real time: every port's outcome, the
summary, the piped lines, the screen at a terminal, the abort question and the options.

usage: station_test.py --station ZEP_STATION --modem ZEP_MODEM --loader LOADER.hex
                       --code CODE.hex --examples DIR --schema REPORT_SCHEMA CASE
"""
import argparse
import csv
import fcntl
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402
import schema_check  # noqa: E402

A = None
FAST = "flow=0"  # writes take no time: no XOFF, so no race with the host's scheduling
SWITCHES = ["/B=115200"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def carried(hex_file):
    """The image as the program carries and sends it: each HEX record in raw byte form."""
    with open(hex_file) as f:
        return b"".join(bytes.fromhex(line.strip()[1:]) for line in f if line.strip())


class Modem:
    """zep-modem on a new pty. The test holds the slave open, so that the tty can be looked
    at after the station's port has let it go (unless the case kills the modem)."""

    def __init__(self, *args, hold=True):
        self.save = tempfile.mkdtemp(prefix="zep-station-")
        self.proc = subprocess.Popen([A.modem, "--pty", "--once", "--save=" + self.save, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     preexec_fn=ahead_of_the_host)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            fail("zep-modem gave no pty")
        self.holder = os.open(self.path, os.O_RDWR | os.O_NOCTTY) if hold else None
        self.settings = termios.tcgetattr(self.holder) if hold else None

    def check_tty_restored(self):
        if termios.tcgetattr(self.holder) != self.settings:
            fail(self.path + ": the station left the tty's settings changed")
        probe = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            fail(self.path + ": the station left the tty locked")
        finally:
            os.close(probe)

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        if self.holder is not None:
            os.close(self.holder)
            self.holder = None

    def finish(self):
        """The modem's summary of what it took (None when it never saved one)."""
        if self.holder is not None:
            os.close(self.holder)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("zep-modem did not end")
        path = os.path.join(self.save, "summary.json")
        summary = json.load(open(path)) if os.path.exists(path) else None
        files = {name: open(os.path.join(self.save, name), "rb").read()
                 for name in ("loader.bin", "code.bin")
                 if os.path.exists(os.path.join(self.save, name))}
        shutil.rmtree(self.save)
        return summary, files


def station_failed_code():
    """The station's own exit code, as its --help table gives it."""
    out = subprocess.run([A.station, "--help"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"  (\d+) +zep-station: a port failed", line)
        if m:
            return int(m.group(1))
    fail("--help names no exit code for a failed port:\n" + out)


def read_summary(directory):
    """summary.csv's rows, each port's report checked against its row and the schema; only
    the reports and the summary are in the folder, and no temporary file is left."""
    with open(os.path.join(directory, "summary.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    with open(A.schema) as f:
        schema = json.load(f)
    for r in rows:
        with open(os.path.join(directory, r["report"])) as f:
            report = json.load(f)
        errors = schema_check.validate(schema, report)
        if errors:
            fail("%s: the report does not fit the schema: %r" % (r["device"], errors[:5]))
        final = report["final"]
        if (report["device"], final["exit_code"], final["download_succeeded"]) != (
                r["device"], int(r["exit_code"]), r["outcome"] == "ok"):
            fail("%s's report says %r of %r" % (r["device"], final, report["device"]))
        r["ended_by"] = final["ended_by"]
    if sorted(os.listdir(directory)) != sorted(["summary.csv"] + [r["report"] for r in rows]):
        fail("the report folder holds %r" % os.listdir(directory))
    return rows


def check_whole_download(modem, summary, files):
    """What the modem took from a port that the station called a success."""
    if summary is None:
        fail(modem.path + ": the modem saved nothing")
    for image, hex_file in (("loader", A.loader), ("code", A.code)):
        s = summary[image]
        if not s["complete"] or s["verdict"] != 20 or s["error_status"] != -1:
            fail("%s: %s as the modem took it: %r" % (modem.path, image, s))
        if files.get(image + ".bin") != carried(hex_file):
            fail("%s: %s.bin is not the carried image" % (modem.path, image))


class Piped:
    """zep-station with its standard output and error on pipes, read line by line."""

    def __init__(self, *args, stdin=subprocess.DEVNULL):
        self.proc = subprocess.Popen([A.station, *args], stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=A.examples)
        self.lines = []
        self.err = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=self._read_err, daemon=True)
        self.err_reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode().rstrip("\n"))

    def _read_err(self):
        self.err.append(self.proc.stderr.read())

    def wait_for(self, text, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(text in line for line in self.lines):
                return
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.05)
        fail("the station never said %r:\n%s" % (text, "\n".join(self.lines)))

    def finish(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the station did not end:\n" + "\n".join(self.lines))
        self.reader.join(5)
        self.err_reader.join(5)
        return self.proc.returncode, b"".join(self.err).decode()

    def port_lines(self, path):
        return [l[len(path) + 2:] for l in self.lines if l.startswith(path + ": ")]


def case_eight_ports():
    """Eight ports at once: six good modems, one whose loader verdict is 25, one killed
    while the code goes out. Each port ends as its modem did; the others are not held up."""
    modems = [Modem("--modem=" + FAST) for _ in range(6)]
    faulty = Modem("--modem=" + FAST, "--fault=loader_verdict_25")
    killed = Modem("--modem=" + FAST, hold=False)
    ports = modems[:3] + [faulty] + modems[3:] + [killed]
    reports = tempfile.mkdtemp(prefix="zep-station-reports-")
    args = ["--device=" + m.path for m in ports] + ["--report-dir=" + reports, "/Q", *SWITCHES]
    station = Piped(*args)
    station.wait_for(killed.path + ": code: sending", 60)
    killed.kill()
    rc, err = station.finish(180)

    if rc != station_failed_code():
        fail("exit %d, not the station's code for failed ports\n%s" % (rc, err))
    if station.lines[-1] != "zep-station: 2 of 8 ports failed":
        fail("last line %r" % station.lines[-1])
    for m in modems:
        lines = station.port_lines(m.path)
        wanted = ["handshake 1: wake sequence", "phase command 2, guard", "loader: sending",
                  "loader verdict 20", "handshake 2: wake sequence", "phase command 4, guard",
                  "code: sending", "code verdict 20", "configuration line: ",
                  "ok, exit 0: Modem reports successful download!"]
        at = 0
        for line in lines:
            if at < len(wanted) and line.startswith(wanted[at]):
                at += 1
        if at != len(wanted) or not lines[-1].startswith("ok, exit 0"):
            fail("%s: milestones %r" % (m.path, lines))
    faulty_end = station.port_lines(faulty.path)[-1]
    if faulty_end != "failed, exit 25: ERROR(25) Modem reports bad CRC":
        fail("faulty port ended %r" % faulty_end)
    killed_lines = station.port_lines(killed.path)
    if not killed_lines[-1].startswith("failed, exit ") or "exit 0:" in killed_lines[-1]:
        fail("killed port ended %r" % killed_lines[-1])

    rows = read_summary(reports)
    if [r["device"] for r in rows] != [m.path for m in ports]:
        fail("summary.csv's devices %r" % [r["device"] for r in rows])
    by_device = {r["device"]: r for r in rows}
    for m in modems:
        r = by_device[m.path]
        if (r["outcome"], r["exit_code"], r["status"]) != (
                "ok", "0", "Modem reports successful download!"):
            fail("summary row %r" % r)
        if not r["identification"].startswith("country 4, platform 13"):
            fail("summary row %r" % r)
    r = by_device[faulty.path]
    if (r["outcome"], r["exit_code"], r["phase"]) != ("failed", "25", "loader"):
        fail("faulty port's summary row %r" % r)
    r = by_device[killed.path]
    if r["outcome"] != "failed" or r["exit_code"] in ("0", "20") or r["phase"] != "code":
        fail("killed port's summary row %r" % r)
    shutil.rmtree(reports)

    for m in modems + [faulty]:
        m.check_tty_restored()
    for m in modems:
        check_whole_download(m, *m.finish())
    summary, _ = faulty.finish()
    if summary["loader"]["verdict"] != 25 or summary["code"]["chars_received"] != 0:
        fail("the faulty modem took %r" % summary)


class Screen:
    """The few terminal sequences the station draws with, kept as rows of text."""

    def __init__(self):
        self.rows = [""]
        self.row = 0
        self.cursor_shown = True

    def feed(self, data):
        text = data.decode(errors="replace")
        i = 0
        while i < len(text):
            c = text[i]
            m = re.match(r"\x1b\[(\??)(\d*)([A-Za-z])", text[i:])
            if m:
                private, number, command = m.groups()
                if private and command in "lh" and number == "25":
                    self.cursor_shown = command == "h"
                elif command == "A":
                    self.row = max(0, self.row - int(number or 1))
                elif command == "K":
                    self.rows[self.row] = ""
                i += m.end()
                continue
            if c == "\r":
                pass  # every row is written whole after a clear
            elif c == "\n":
                self.row += 1
                if self.row == len(self.rows):
                    self.rows.append("")
            else:
                self.rows[self.row] += c
            i += 1


class Terminal:
    """A terminal of the test's own (80x25) for the station's standard input and output."""

    def __init__(self, *args):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.settings = termios.tcgetattr(slave)
        self.proc = subprocess.Popen([A.station, *args], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, cwd=A.examples,
                                     start_new_session=True)
        self.slave = slave
        self.screen = Screen()
        self.lock = threading.RLock()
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
            with self.lock:
                self.screen.feed(data)

    def row_of(self, path):
        with self.lock:
            return next((r for r in self.screen.rows if r.startswith(path)), "")

    def wait_for(self, test, what, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            with self.lock:
                if test(self.screen.rows):
                    return
            time.sleep(0.05)
        fail("the screen never showed %s:\n%s" % (what, "\n".join(self.screen.rows)))

    def finish(self, seconds):
        try:
            _, err = self.proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the station did not end:\n" + "\n".join(self.screen.rows))
        time.sleep(0.2)
        if termios.tcgetattr(self.slave) != self.settings:
            fail("the station left the terminal's settings changed")
        os.close(self.slave)
        self.reader.join(5)
        os.close(self.master)
        return self.proc.returncode, err.decode()


def case_abort_at_a_terminal():
    """A row per port; Ctrl-C asks once, n goes on; Ctrl-C and y stop the port that has not
    begun to flash, and the one that has goes on to its end."""
    flashing = Modem("--modem=" + FAST)
    silent = Modem("--fault=no_wake_reply")
    t = Terminal("--device=" + flashing.path, "--device=" + silent.path, "/Q", *SWITCHES)
    t.wait_for(lambda rows: any(r.startswith(flashing.path) and " erasing " in r or
                                r.startswith(flashing.path) and " loader " in r for r in rows),
               "the first port flashing", 10)
    ask = "abort the ports not yet flashing? (y/n)"
    t.proc.send_signal(signal.SIGINT)
    t.wait_for(lambda rows: ask in rows, "the question", 5)
    os.write(t.master, b"n")
    t.wait_for(lambda rows: ask not in rows, "the question answered", 5)
    t.proc.send_signal(signal.SIGINT)
    t.wait_for(lambda rows: ask in rows, "the question again", 5)
    os.write(t.master, b"y")
    t.wait_for(lambda rows: " stopped " in t.row_of(silent.path), "the silent port stopped", 10)
    code_row = re.escape(flashing.path) + r" +code +\[#+\.+\] +(\d+) B/s$"
    t.wait_for(lambda rows: re.match(code_row, t.row_of(flashing.path)), "the code's bar", 30)
    rate = int(re.match(code_row, t.row_of(flashing.path)).group(1))
    if not 9000 < rate <= 11520:
        fail("the code goes at %d B/s on a line of 11,520 B/s" % rate)
    rc, err = t.finish(120)

    rows = t.screen.rows
    if rc != station_failed_code():
        fail("exit %d\n%s" % (rc, err))
    if not re.match(re.escape(flashing.path) + r" +ok +exit 0 +Modem reports "
                    r"successful download!$", t.row_of(flashing.path)):
        fail("the flashing port's row %r" % t.row_of(flashing.path))
    if not re.match(re.escape(silent.path) + r" +stopped +exit (\d+) +ERROR\(",
                    t.row_of(silent.path)):
        fail("the silent port's row %r" % t.row_of(silent.path))
    if "1 of 2 ports failed" not in rows:
        fail("no verdict line:\n" + "\n".join(rows))
    if rows.count(ask) or len([r for r in rows if r]) != 3:
        fail("the screen holds more than the two rows and the verdict:\n" + "\n".join(rows))
    if not t.screen.cursor_shown:
        fail("the station left the cursor hidden")
    flashing.check_tty_restored()
    silent.check_tty_restored()
    check_whole_download(flashing, *flashing.finish())
    summary, _ = silent.finish()
    if summary and summary["loader"]["chars_received"]:
        fail("the stopped port's modem took loader bytes")


def case_asked_once_piped():
    """Without /Q the station asks once for all ports, from standard input: n sends nothing.
    Asked to abort when piped, y stops every port that has not begun to flash."""
    modems = [Modem("--fault=no_wake_reply") for _ in range(2)]
    args = ["--device=" + m.path for m in modems] + SWITCHES
    declined = subprocess.run([A.station, *args], input=b"n\n", capture_output=True,
                              cwd=A.examples, timeout=20)
    out = declined.stdout.decode()
    if declined.returncode != 1 or "flash them all? (y/n)" not in out or "declined" not in out:
        fail("declined: exit %d\n%s" % (declined.returncode, out))
    for m in modems:
        m.check_tty_restored()  # never opened, so never changed or left locked

    reports = tempfile.mkdtemp(prefix="zep-station-reports-")
    r_fd, w_fd = os.pipe()
    station = Piped("--report-dir=" + reports, *args, stdin=r_fd)
    os.close(r_fd)
    station.wait_for("flash them all? (y/n)", 10)
    os.write(w_fd, b"y")
    for m in modems:
        station.wait_for(m.path + ": handshake 1", 10)
    station.proc.send_signal(signal.SIGINT)
    station.wait_for("zep-station: abort the ports not yet flashing? (y/n)", 5)
    os.write(w_fd, b"y")
    rc, err = station.finish(20)
    os.close(w_fd)
    if rc != station_failed_code() or station.lines[-1] != "zep-station: 2 of 2 ports failed":
        fail("exit %d, last line %r" % (rc, station.lines[-1]))
    for m in modems:
        lines = station.port_lines(m.path)
        if "stopped before flashing" not in lines or not lines[-1].startswith("stopped, exit "):
            fail("%s: %r" % (m.path, lines))
        m.check_tty_restored()
        m.finish()
    for r in read_summary(reports):
        if (r["outcome"], r["phase"], r["ended_by"]) != (
                "stopped", "handshake", "stopped before flashing, as asked"):
            fail("a stopped port's summary row %r" % r)
    shutil.rmtree(reports)


def case_options():
    """The ports named, matched and listed; what is wrong with them is a usage error."""
    folder = tempfile.mkdtemp(prefix="zep-station-")
    for name in ("ttyB", "ttyA", "other"):
        open(os.path.join(folder, name), "w").close()
    cases = [
        (["--devices=" + folder + "/tty*", "--list"], 0,
         folder + "/ttyA\n" + folder + "/ttyB\n", ""),
        (["--device=" + folder + "/other", "--devices=" + folder + "/tty*", "--list"], 0,
         folder + "/other\n" + folder + "/ttyA\n" + folder + "/ttyB\n", ""),
        (["--devices=" + folder + "/none*", "--list"], 2, "", "no device matches"),
        (["/Q"], 2, "", "name the ports with --device"),
        (["--device=" + folder + "/ttyA", "--device=" + folder + "/../" +
          os.path.basename(folder) + "/ttyA", "--list"], 2, "", "is named twice"),
        (["--device=" + folder + "/other", "--report-dir=" + folder + "/other", "/Q"], 2, "",
         "not a directory"),
    ]
    for args, want_rc, want_out, want_err in cases:
        r = subprocess.run([A.station, *args], capture_output=True, text=True, timeout=10)
        if r.returncode != want_rc or r.stdout != want_out or want_err not in r.stderr:
            fail("%r: exit %d\n%s%s" % (args, r.returncode, r.stdout, r.stderr))
    shutil.rmtree(folder)

    # A port whose device cannot be used fails alone, with zep's reason on its line.
    good = Modem("--fault=no_wake_reply")
    station = Piped("--device=/nonexistent/tty", "--device=" + good.path, "/Q", *SWITCHES)
    rc, err = station.finish(30)
    missing = station.port_lines("/nonexistent/tty")
    if rc != station_failed_code() or not missing or not missing[-1].startswith("failed, exit"):
        fail("exit %d, missing port %r" % (rc, missing))
    if "/nonexistent/tty: zep: /nonexistent/tty" not in err:
        fail("zep's reason is not on standard error: %r" % err)
    good.finish()


def main():
    global A
    parser = argparse.ArgumentParser()
    for option in ("--station", "--modem", "--loader", "--code", "--examples", "--schema"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    A = parser.parse_args()
    globals()["case_" + A.case]()
    print("PASS", A.case)


if __name__ == "__main__":
    main()
