#!/usr/bin/env python3
"""zep-modem on its own: a scripted PC on its pty and on its TCP port.

usage: modem_server_test.py ZEP_MODEM CASE
"""
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import bytes_read_by  # noqa: E402

WAKE = bytes([0x1B, 0x1B, 0x1B, 0x5A, 0x45, 0x50, 0x57, 0x41, 0x4B, 0x45])
PROBE = 0x51
SPEEDS = {9600: termios.B9600, 19200: termios.B19200, 57600: termios.B57600}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def start(zep_modem, *args):
    p = subprocess.Popen([zep_modem, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = p.stdout.readline().decode().strip()
    if not first:
        fail("no first line from zep-modem: " + p.stderr.read().decode())
    return p, first


def set_speed(fd, rate):
    a = termios.tcgetattr(fd)
    a[0] = a[1] = 0
    a[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
    a[3] = 0
    a[4] = a[5] = SPEEDS[rate]
    termios.tcsetattr(fd, termios.TCSANOW, a)


def read_for(fd, seconds):
    out = b""
    end = time.monotonic() + seconds
    os.set_blocking(fd, False)
    while time.monotonic() < end:
        try:
            out += os.read(fd, 64)
        except BlockingIOError:
            time.sleep(0.005)
        except OSError:
            break
    return out


def read_some(fd, seconds):
    """What the line brings first: waits for it, up to a limit only a stuck modem reaches."""
    ready, _, _ = select.select([fd], [], [], seconds)
    return os.read(fd, 64) if ready else b""


def asleep(pid):
    """Whether a process is waiting, not running: zep-modem waits only in its poll."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def taken(pid, read_before):
    """The modem has read more than before and has gone back to waiting: it has heard what
    it read, at the speed the slave had then."""
    return bytes_read_by(pid) > read_before and asleep(pid)


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.001)
    return True


class Log:
    """zep-modem's standard error, read as it comes, so a case can wait for a step."""

    def __init__(self, stream):
        self.text = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for line in iter(stream.readline, b""):
            with self.lock:
                self.text += line.decode()

    def has(self, step):
        with self.lock:
            return step in self.text


def finish(p, log):
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        fail("zep-modem did not end after the PC closed the line")
    log.reader.join(timeout=10)
    if p.returncode != 0:
        fail("zep-modem exit %d: %s" % (p.returncode, log.text))
    return log.text


# The modem's probe answer comes this long after it took the probe: the PC changes speed
# in between, as the program does, and a host busy with other work needs that long at most.
ANSWER_DELAY_MS = 2000


def handshake_on_pty(zep_modem, listen_rate):
    """Wake at 57,600, probe at 19,200, then listen at listen_rate for the answer. A pty
    carries no speed: the modem hears each character at the speed the slave has when it
    reads it, so each change of speed waits for the modem to have taken what went before."""
    with tempfile.TemporaryDirectory() as save:
        p, path = start(zep_modem, "--pty", "--once", "--save=" + save,
                        "--modem=probe_answer_ms=%d" % ANSWER_DELAY_MS)
        log = Log(p.stderr)
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        set_speed(fd, 57600)
        os.write(fd, WAKE)
        reply = read_some(fd, 10)  # the modem has heard the whole wake sequence
        set_speed(fd, 19200)
        before = bytes_read_by(p.pid)
        os.write(fd, bytes([PROBE]))
        if not wait_until(lambda: taken(p.pid, before), 10):
            fail("the modem never took the probe")
        set_speed(fd, listen_rate)
        if not wait_until(lambda: log.has("identification sent"), 10):
            fail("no identification after the probe:\n" + log.text)
        # The identification's four characters follow the log's line within a millisecond.
        answer = read_for(fd, 1.0)
        os.close(fd)
        text = finish(p, log)
        summary = json.load(open(os.path.join(save, "summary.json")))
        for name in ("loader.bin", "code.bin"):
            if not os.path.exists(os.path.join(save, name)):
                fail(name + " not saved")
        return reply, answer, text, summary


def case_pty_handshake():
    reply, answer, log, summary = handshake_on_pty(sys.argv[1], 9600)
    if reply != b"?":
        fail("wake reply %r, wanted b'?'" % reply)
    if not answer.startswith(b"Q"):
        fail("probe answer %r heard at 9,600 should start with Q" % answer)
    if summary["run_rate"] != 57600 or summary["ended"] != "hung up":
        fail("summary %r" % summary)
    if "wake sequence heard at 57600 bit/s" not in log or "probe answered" not in log:
        fail("log lacks the handshake steps:\n" + log)


def case_pty_wrong_rate_garbles():
    # The PC stays at 19,200: the answer sent at 9,600 must not read as the probe byte,
    # nor the identification as sent.
    _, answer, _, _ = handshake_on_pty(sys.argv[1], 19200)
    if answer[:1] == b"Q" or b"\x04\x0d" in answer:
        fail("answer sent at 9,600 read unchanged at 19,200: %r" % answer)


def case_tcp_handshake():
    with tempfile.TemporaryDirectory() as save:
        p, address = start(sys.argv[1], "--tcp=0", "--once", "--save=" + save)
        log = Log(p.stderr)
        host, port = address.split(":")
        s = socket.create_connection((host, int(port)), timeout=10)
        got = b""
        try:
            s.sendall(WAKE)
            got = s.recv(16)  # the wake reply
            s.sendall(bytes([PROBE]))
            while len(got) < 6:
                chunk = s.recv(16)
                if not chunk:
                    break
                got += chunk
        except socket.timeout:
            fail("over TCP the modem went quiet after %r" % got)
        s.close()
        finish(p, log)
        # wake reply, probe answer, then country 4, platform 13, 0, 0
        if got[:6] != b"?Q\x04\x0d\x00\x00":
            fail("over TCP got %r" % got)
        summary = json.load(open(os.path.join(save, "summary.json")))
        if summary["chars_garbled"] != 0:
            fail("over TCP no character may count as sent at a wrong rate")


def case_usage_errors():
    for args in (["--tcp=x"], ["--tcp=70000"], ["--fault=nonesuch"], ["--modem=nokey=1"],
                 ["--bogus"], ["--save"], ["--pty", "--tcp=0"], ["stray"]):
        r = subprocess.run([sys.argv[1], *args], capture_output=True, timeout=5)
        if r.returncode != 2 or b"zep-modem:" not in r.stderr or r.stdout:
            fail("%r: exit %d, stderr %r" % (args, r.returncode, r.stderr))
    r = subprocess.run([sys.argv[1], "--help"], capture_output=True, timeout=5)
    if r.returncode != 0 or b"--tcp=PORT" not in r.stdout:
        fail("--help")
    # A --save path the downloads could not be written in is refused before a pty is made.
    work = tempfile.mkdtemp(prefix="zep-save-")
    a_file = os.path.join(work, "file")
    open(a_file, "w").close()
    taken = os.path.join(work, "taken")
    os.makedirs(os.path.join(taken, "code.bin"))
    for path, reason in ((a_file, "not a directory"),
                         (os.path.join(a_file, "below"), "Not a directory"),
                         ("/sys", "cannot write there"),  # even for root
                         (taken, "code.bin: not a regular file")):
        r = subprocess.run([sys.argv[1], "--pty", "--save=" + path], capture_output=True,
                           timeout=5)
        if r.returncode != 1 or r.stdout or reason.encode() not in r.stderr:
            fail("--save=%s: exit %d, stdout %r, stderr %r" % (path, r.returncode, r.stdout,
                                                              r.stderr))
    shutil.rmtree(work)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
