#!/usr/bin/python3
"""A USB serial chip's latency timer, for the host side of QEMU's emulated adapter, which
hands the guest each received byte at once. A real chip holds what it received from the
line until its latency timer next runs out (a free-running timer, 16 ms unless the driver
set it lower) or until a packet's worth has gathered; the modem's probe answers and its
XOFFs meet that delay on a real adapter, and so they do here.

  usb_latency_model.py MODEM_PTY [--latency MS]

Opens a new pty and prints its path as the first line of standard output: QEMU's
usb-serial chardev goes there. What the guest sends goes on to MODEM_PTY (zep-modem's pty)
at once; what the modem sends is held as a chip holds it. The speed the guest sets is
copied to MODEM_PTY before anything sent after it, so the modem hears the guest's rate.
Each line "latency MS" on standard input sets the timer, as the driver's control request
does. Standard error logs each setting as "T latency MS" (T in seconds, monotonic clock).
Ends when standard input closes, or when the modem's side hangs up: the adapter then goes
with the modem (QEMU unplugs it once its chardev's far end is gone), as a USB modem does
when it is switched off."""
import argparse
import os
import select
import sys
import termios
import time
import tty

PACKET = 62  # a full-speed packet's 64 bytes less the chip's two status bytes
SPEED_POLL = 0.0005  # how often the guest's speed is looked at when no data passes


class LatencyTimer:
    """What the chip holds and when it lets it go: at each tick of a free-running timer of
    latency_ms, or as soon as a packet's worth has gathered. Times are in seconds."""

    def __init__(self, latency_ms, now):
        self.held = bytearray()
        self.set_latency(latency_ms, now)

    def set_latency(self, latency_ms, now):
        # The chip's counter reloads when the driver writes it; 0 works as 1.
        latency_ms = max(1, latency_ms)
        self.latency_ms = latency_ms
        self.period = latency_ms / 1000.0
        self.origin = now

    def next_tick(self, now):
        # a tick that has just passed counts as passed, whatever the rounding
        ticks = int((now - self.origin) / self.period + 1e-9) + 1
        return self.origin + ticks * self.period

    def receive(self, data):
        """Bytes from the line: the full packets that leave at once."""
        self.held += data
        packets = []
        while len(self.held) >= PACKET:
            packets.append(bytes(self.held[:PACKET]))
            del self.held[:PACKET]
        return packets

    def tick(self):
        """The timer ran out: what is held leaves, however little."""
        packet, self.held = bytes(self.held), bytearray()
        return packet


def copy_speed(source, target):
    """The guest's speed onto the modem's pty, when it differs; True when it changed."""
    wanted = termios.tcgetattr(source)
    current = termios.tcgetattr(target)
    if wanted[4:6] == current[4:6]:
        return False
    current[4:6] = wanted[4:6]
    termios.tcsetattr(target, termios.TCSANOW, current)
    return True


def write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
        except BlockingIOError:
            select.select([], [fd], [], 0.01)
            continue
        data = data[n:]


def serve(modem_path, latency_ms, log):
    master, slave = os.openpty()
    tty.setraw(slave)  # QEMU sets it up too; nothing must echo before it does
    print(os.ttyname(slave), flush=True)
    modem = os.open(modem_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(modem)
    os.set_blocking(master, False)
    timer = LatencyTimer(latency_ms, time.monotonic())
    log("latency %d" % latency_ms)
    watched = [master, modem, sys.stdin.fileno()]
    commands = b""
    while True:
        now = time.monotonic()
        tick = timer.next_tick(now)
        ready, _, _ = select.select(watched, [], [], max(0.0, min(tick - now, SPEED_POLL)))
        if master in ready:
            try:
                data = os.read(master, 4096)
            except (BlockingIOError, OSError):
                data = b""
            # QEMU set the speed before it wrote what follows it
            copy_speed(master, modem)
            if data:
                write_all(modem, data)
        else:
            copy_speed(master, modem)
        if modem in ready:
            try:
                data = os.read(modem, 4096)
            except BlockingIOError:
                data = b""
            except OSError:  # zep-modem is gone
                return
            for packet in timer.receive(data):
                write_all(master, packet)
        if sys.stdin.fileno() in ready:
            data = os.read(sys.stdin.fileno(), 4096)
            if not data:
                return
            commands += data
            while b"\n" in commands:
                line, _, commands = commands.partition(b"\n")
                words = line.split()
                if len(words) == 2 and words[0] == b"latency":
                    timer.set_latency(int(words[1]), time.monotonic())
                    log("latency %d" % timer.latency_ms)
        if time.monotonic() >= tick:
            packet = timer.tick()
            if packet:
                write_all(master, packet)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("modem_pty")
    p.add_argument("--latency", type=int, default=16)
    a = p.parse_args()

    def log(text):
        sys.stderr.write("%.4f %s\n" % (time.monotonic(), text))
        sys.stderr.flush()

    serve(a.modem_pty, a.latency, log)


if __name__ == "__main__":
    main()
