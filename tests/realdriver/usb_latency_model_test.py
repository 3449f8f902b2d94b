#!/usr/bin/python3
"""The USB latency model holds the modem's bytes as a chip does, passes the guest's on, and
carries the guest's speed to the modem's pty."""
import os
import subprocess
import sys
import termios
import time
import tty

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from usb_latency_model import PACKET, LatencyTimer  # noqa: E402

failures = []


def check(name, got, wanted):
    if got != wanted:
        failures.append("%s: got %r, wanted %r" % (name, got, wanted))


def deliveries(latency_ms, arrivals, until, changes=()):
    """Runs the timer on a fake clock: arrivals are (time in ms, byte count) from the line,
    changes (time in ms, new latency). Returns (time in ms, bytes) of what reached the
    guest, each time rounded to 0.1 ms."""
    timer = LatencyTimer(latency_ms, 0.0)
    events = sorted([(t, "data", n) for t, n in arrivals] + [(t, "set", l) for t, l in changes])
    out = []
    now = 0.0
    while True:
        tick = timer.next_tick(now / 1000.0) * 1000.0
        upcoming = events[0][0] if events else None
        if upcoming is not None and upcoming < tick:
            now, kind, value = events.pop(0)
            if kind == "data":
                out += [(round(now, 1), len(p)) for p in timer.receive(b"x" * value)]
            else:
                timer.set_latency(value, now / 1000.0)
            continue
        if tick > until:
            return out
        now = tick
        packet = timer.tick()
        if packet:
            out.append((round(now, 1), len(packet)))


# (name, latency ms, arrivals, latency changes, what reached the guest)
cases = [
    ("a lone byte waits for the next tick", 16, [(3, 1)], (), [(16.0, 1)]),
    ("the timer runs free: a byte just before a tick waits little", 16, [(31.5, 1)], (),
     [(32.0, 1)]),
    ("bytes of one tick leave together", 16, [(1, 1), (5, 2), (15, 1)], (), [(16.0, 4)]),
    ("a full packet leaves at once, the rest at the tick", 16, [(2, PACKET + 3)], (),
     [(2.0, PACKET), (16.0, 3)]),
    ("packets gathered byte by byte leave as each fills", 16,
     [(i * 0.1, 1) for i in range(2 * PACKET + 1)], (),
     [(round((PACKET - 1) * 0.1, 1), PACKET), (round((2 * PACKET - 1) * 0.1, 1), PACKET),
      (16.0, 1)]),
    ("nothing held, nothing sent", 16, [], (), []),
    ("at 1 ms a byte waits at most 1 ms", 1, [(3.2, 1), (3.9, 1), (7.5, 1)], (),
     [(4.0, 2), (8.0, 1)]),
    ("a new setting reloads the timer", 16, [(10, 1)], [(5, 1)], [(11.0, 1)]),
]
for name, latency, arrivals, changes, wanted in cases:
    check(name, deliveries(latency, arrivals, 100, changes), wanted)


def read_some(fd, count, timeout=5.0):
    data = b""
    end = time.monotonic() + timeout
    while len(data) < count and time.monotonic() < end:
        try:
            data += os.read(fd, count - len(data))
        except BlockingIOError:
            time.sleep(0.001)
    return data


# The whole model on ptys: the modem's pty is a pty made here, QEMU's end is the model's.
modem_master, modem_slave = os.openpty()
tty.setraw(modem_slave)
os.set_blocking(modem_master, False)
model = subprocess.Popen([sys.executable, os.path.join(here, "usb_latency_model.py"),
                          os.ttyname(modem_slave), "--latency", "16"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
try:
    guest = os.open(model.stdout.readline().decode().strip(), os.O_RDWR | os.O_NOCTTY)
    tty.setraw(guest)
    os.set_blocking(guest, False)
    for speed, rate in ((termios.B115200, 115200), (termios.B9600, 9600)):
        attrs = termios.tcgetattr(guest)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(guest, termios.TCSANOW, attrs)
        os.write(guest, b"Q")
        check("the guest's byte at %d" % rate, read_some(modem_master, 1), b"Q")
        # The modem's pty, seen from its master, has the slave's settings.
        check("the modem's pty speed once the byte came at %d" % rate,
              termios.tcgetattr(modem_master)[5], speed)
    model.stdin.write(b"latency 1\n")
    model.stdin.flush()
    os.write(modem_master, b"answer" * 20)
    check("what the modem sent, whole and in order", read_some(guest, 120), b"answer" * 20)
    model.stdin.close()
    model.wait(timeout=10)
    log = model.stderr.read().decode()
    check("the settings logged", [line.split(" ", 1)[1] for line in log.splitlines()],
          ["latency 16", "latency 1"])
finally:
    if model.poll() is None:
        model.kill()
        model.wait()

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
