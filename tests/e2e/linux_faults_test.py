#!/usr/bin/env python3
"""zep when the Linux machine around it fails: standard input at end of file or closed,
standard output full, closed or without a reader, a device that stops taking characters.
Each case checks the status and message, that the run ended in time, and that the tty and
the terminal are back as zep found them.

usage: linux_faults_test.py --zep ZEP --modem ZEP_MODEM --examples DIR CASE
"""
import argparse
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import bytes_read_by  # noqa: E402

A = None


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def read_all(master):
    """What the other end of a pty wrote and has ended writing (a read gives a chunk)."""
    os.set_blocking(master, False)
    got = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except BlockingIOError:
            return got
        if not chunk:
            return got
        got += chunk


class Line:
    """A pty of the test's own as the modem's tty: the test holds both ends, so it sees
    every byte zep puts on the line and the tty's settings after zep has gone."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.settings = termios.tcgetattr(self.slave)
        os.set_blocking(self.master, False)

    def sent(self):
        return read_all(self.master)

    def check_restored(self, what):
        if termios.tcgetattr(self.slave) != self.settings:
            fail(what + ": zep left the tty's settings changed")
        probe = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            fail(what + ": zep left the tty locked")
        finally:
            os.close(probe)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def closed():
    """For stdin or stdout: the descriptor closed in zep, as `zep <&-` or `zep >&-`."""
    return "closed"


def run_zep(args, stdin, stdout, timeout=10):
    """Runs zep with the given standard input and output: a file object, a descriptor, or
    closed(). Returns the exit code, its standard error and the wall time."""
    shut = [fd for fd, how in ((0, stdin), (1, stdout)) if how == "closed"]

    def close_them():
        for fd in shut:
            os.close(fd)

    start = time.monotonic()
    p = subprocess.Popen([A.zep, *args], stdin=None if stdin == "closed" else stdin,
                         stdout=None if stdout == "closed" else stdout,
                         stderr=subprocess.PIPE, cwd=A.examples, preexec_fn=close_them)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        fail("%s did not end within %d s" % (" ".join(args), timeout))
    return p.returncode, err.decode(), time.monotonic() - start


# What zep says when the program waits for a key at the end of its input.
INPUT_ENDED = "zep: standard input ended where the program waited for a key; it was answered N\n"


def stdin_kinds():
    """Standard input at end of file, three ways."""
    empty_pipe_r, empty_pipe_w = os.pipe()
    os.close(empty_pipe_w)
    return [("stdin /dev/null", open(os.devnull, "rb")), ("stdin an empty pipe", empty_pipe_r),
            ("stdin closed", closed())]


# --- cases


def case_stdin_at_end_at_confirmation():
    """A key read at end of file is N: the download is declined and nothing is sent."""
    for what, stdin in stdin_kinds():
        line = Line()
        out = tempfile.TemporaryFile()
        rc, err, took = run_zep(["--device=" + line.path, "/B=115200"], stdin, out)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
        out.close()
        if rc != 1 or "DOWNLOAD USING THESE SETTINGS? (Y/N)" not in text or \
                "Download Aborted by User" not in text:
            fail("%s: exit %d, stderr %r, output %r" % (what, rc, err, text[-300:]))
        if err != INPUT_ENDED or took > 5:
            fail("%s: %.1f s, stderr %r" % (what, took, err))
        sent = line.sent()
        if sent:
            fail("%s: a declined download put %r on the line" % (what, sent[:40]))
        line.check_restored(what)
        line.close()


def case_stdin_at_end_at_title_screen():
    """/NVX waits for a key; end of file is one. At a terminal the screen is put back."""
    for what, stdin in stdin_kinds():
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        rc, err, took = run_zep(["/NVX"], stdin, slave)
        drawn = read_all(master)
        if rc != 3 or err != INPUT_ENDED or took > 5:
            fail("%s: exit %d in %.1f s, stderr %r" % (what, rc, took, err))
        if not drawn.endswith(b"\x1b[0m\x1b[?25h"):
            fail("%s: the terminal was not put back: %r" % (what, drawn[-80:]))
        if termios.tcgetattr(slave) != settings:
            fail("%s: zep left the terminal's settings changed" % what)
        os.close(master)
        os.close(slave)


def case_stdout_lost():
    """Standard output full, closed, or its reader gone (zep | head -1 when head has
    ended): the exit code stays the program's, the reason and the program's outcome said,
    the run ends as it would have, the tty given back."""
    reader_gone_r, reader_gone_w = os.pipe()
    os.close(reader_gone_r)
    for what, stdout in (("stdout /dev/full", open("/dev/full", "wb")),
                         ("stdout closed", closed()), ("stdout without a reader", reader_gone_w)):
        line = Line()
        rc, err, took = run_zep(["--device=" + line.path], open(os.devnull, "rb"), stdout)
        said = re.fullmatch(INPUT_ENDED + "zep: standard output could not be written: [^\n;]+; "
                            "the program ended with exit code 1: the operator declined the "
                            "download\n", err)
        if rc != 1 or not said or took > 5:
            fail("%s: exit %d in %.1f s, stderr %r" % (what, rc, took, err))
        if line.sent():
            fail("%s: the screen's text reached the line" % what)
        line.check_restored(what)
        line.close()


def case_device_stops_taking():
    """The modem stops reading mid-download (zep-modem stopped, its pty held open): the
    tty's queue fills and never drains. One message naming the device, and the program's
    timers end the run at once; nothing is dropped from the stream unsaid."""
    modem = subprocess.Popen([A.modem, "--pty", "--once", "--modem=flow=0"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        path = modem.stdout.readline().decode().strip()
        holder = os.open(path, os.O_RDWR | os.O_NOCTTY)
        settings = termios.tcgetattr(holder)
        p = subprocess.Popen([A.zep, "--device=" + path, "/Q", "/B=115200"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=A.examples)
        log = b""
        deadline = time.monotonic() + 30
        while b"waiting for the modem code" not in log:
            ready, _, _ = select.select([modem.stderr], [], [], 0.2)
            if ready:
                log += os.read(modem.stderr.fileno(), 4096)
            if time.monotonic() > deadline or p.poll() is not None:
                p.kill()
                out, err = p.communicate()
                fail("the code phase never began:\n%s\n%s%s" % (log.decode(), out[-300:], err))
        # The erase status on its way to zep, then the code flowing: the modem has read a
        # good part of a second's worth of it.
        flowing = bytes_read_by(modem.pid) + 5000
        deadline = time.monotonic() + 30
        while bytes_read_by(modem.pid) < flowing:
            if time.monotonic() > deadline or p.poll() is not None:
                p.kill()
                out, err = p.communicate()
                fail("the code never flowed:\n%s\n%s%s" % (log.decode(), out[-300:], err))
            time.sleep(0.01)
        modem.send_signal(signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            out, err = p.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            fail("zep did not end within 15 s of the modem stopping:\n%s%s\n%s" %
                 (out[-300:], err, log.decode()))
        took = time.monotonic() - stopped
        out, err = out.decode("utf-8", "replace"), err.decode()
        # The pty takes some 20 kB before it is full: under 2 s at 115,200 bit/s.
        if took > 5:
            fail("zep ended %.1f s after the modem stopped" % took)
        if p.returncode in (0, 20) or "ERROR(" not in out:
            fail("exit %d, output %r" % (p.returncode, out[-300:]))
        if err != "zep: %s: the device takes no more characters\n" % path:
            fail("stderr %r" % err)
        if termios.tcgetattr(holder) != settings:
            fail("zep left the tty's settings changed")
        os.close(holder)
        print("ended %.1f s after the modem stopped, exit %d" % (took, p.returncode))
    finally:
        modem.kill()
        modem.wait()


CASES = {name[5:]: f for name, f in list(globals().items()) if name.startswith("case_")}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("zep", "modem", "examples"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    A = parser.parse_args()
    CASES[A.case]()
