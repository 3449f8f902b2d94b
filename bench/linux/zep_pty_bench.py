#!/usr/bin/python3
"""zep against zep-modem over ptys, in real time.

  bench/linux/zep_pty_bench.py [BUILD_DIR] [--rates=R,...] [--no-terminal] [--no-pairs]
                               [--preflight]    (default build/release, --rates=115200)

--preflight: only start each program the way the bench does and stop (for its test).

Prints, each as a ratio against a reference measured in the same run:
  - for each rate, piped and at a terminal: zep's CPU time during a whole download against
    the download's wall time (one core), and the wall time against zep-sim's virtual time
    for the same run (the simulation's PC and modem, no host in between);
  - the code phase's line utilisation: its bytes x 10 / rate against the time the modem
    took from its first code byte to its last (a modem with instant writes: no XOFF);
  - the bytes that reached the modem after each of its XOFFs and before its XON, over a
    whole download with flow control (a 4 KB modem buffer, so that the host's scheduling
    cannot overflow it): the XOFFs come whenever the modem's buffer fills, at no moment
    of zep's choosing; how many let more than 2 through, and the most;
  - eight zep/zep-modem pairs at once against a lone pair: the slowest against the lone one.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
options = [a for a in sys.argv[1:] if a.startswith("--")]
build = os.path.abspath(args[0]) if args else os.path.join(root, "build", "release")
rates = [115200]
for o in options:
    if o.startswith("--rates="):
        rates = [int(r) for r in o.split("=", 1)[1].split(",")]
at_terminal = "--no-terminal" not in options
pairs_too = "--no-pairs" not in options
zep = os.path.join(build, "machine", "linux", "zep")
zep_modem = os.path.join(build, "machine", "linux", "zep-modem")
zep_sim = os.path.join(build, "machine", "sim", "zep-sim")
examples = os.path.join(root, "examples")
instant = "flow=0"
flowing = "buffer=4096,high_water=2048,low_water=512"


class Pair:
    """One zep-modem on a pty and one zep downloading into it; with terminal, zep's standard
    input and output are a terminal of the bench's own (it draws the bar in place)."""

    def __init__(self, modem_options, rate=115200, terminal=False):
        self.save = tempfile.mkdtemp(prefix="zep-bench-")
        self.modem = subprocess.Popen([zep_modem, "--pty", "--once", "--save=" + self.save,
                                       "--modem=" + modem_options],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.path = self.modem.stdout.readline().decode().strip()
        self.start = time.monotonic()
        switches = ["/Q", "/B=%d" % rate]
        self.terminal = None
        if terminal:
            self.terminal, slave = os.openpty()
            self.zep = subprocess.Popen([zep, "--device=" + self.path, *switches], stdin=slave,
                                        stdout=slave, stderr=subprocess.PIPE, cwd=examples)
            os.close(slave)
        else:
            self.zep = subprocess.Popen([zep, "--device=" + self.path, *switches],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=examples)

    def drain_terminal(self):
        while self.terminal is not None:
            try:
                if not os.read(self.terminal, 65536):
                    break
            except OSError:
                break

    def wait(self, rusage=False):
        """Waits for zep (its own CPU seconds, zep-modem apart, when rusage) and the modem."""
        if self.terminal is not None:
            import threading
            reader = threading.Thread(target=self.drain_terminal, daemon=True)
            reader.start()
        ru = os.wait4(self.zep.pid, 0)[2]
        self.wall = time.monotonic() - self.start
        self.cpu = ru.ru_utime + ru.ru_stime
        self.zep.returncode = 0
        err = self.zep.stderr.read().decode()
        self.modem.wait(timeout=30)
        if self.terminal is not None:
            os.close(self.terminal)
        with open(os.path.join(self.save, "summary.json")) as f:
            self.summary = json.load(f)
        shutil.rmtree(self.save)
        if not (self.summary["code"]["complete"] and self.summary["code"]["verdict"] == 20):
            sys.exit("the download failed: %s\n%s" % (self.summary, err))
        return self


def virtual_seconds(modem_options, rate):
    r = subprocess.run([zep_sim, "--modem=" + modem_options, "--dir=" + examples, "/Q",
                        "/B=%d" % rate], capture_output=True, text=True, timeout=120)
    m = re.search(r"([0-9.]+) s virtual", r.stderr)
    if r.returncode != 0 or not m:
        sys.exit("zep-sim: exit %d: %s" % (r.returncode, r.stderr))
    return float(m.group(1))


def check_programs():
    """Each program starts from where the bench runs it (zep in the examples directory), or
    the bench says why not."""
    for program in (zep, zep_modem, zep_sim):
        try:
            subprocess.run([program, "--version"], cwd=examples, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        except (OSError, subprocess.SubprocessError) as e:
            sys.exit("zep_pty_bench.py: cannot run %s: %s" % (program, e))


check_programs()
if "--preflight" in options:
    print("zep_pty_bench.py: zep, zep-modem and zep-sim of %s start" % build)
    sys.exit(0)

lone = None
for rate in rates:
    virtual = virtual_seconds(instant, rate)
    for terminal in ([False, True] if at_terminal else [False]):
        pair = Pair(instant, rate, terminal).wait()
        where = "at a terminal" if terminal else "piped"
        print("%6d bit/s %-13s %.1f s against %.1f s virtual: %.3fx; zep CPU %.2f s: %.2f %% "
              "of one core (target <= 1.5 %%)" % (rate, where, pair.wall, virtual,
                                                  pair.wall / virtual, pair.cpu,
                                                  100 * pair.cpu / pair.wall))
        if rate == 115200 and not terminal:
            lone = pair

if lone:
    code = lone.summary["code"]
    phase_s = code["last_byte_s"] - code["first_byte_s"]
    print("code phase: %d bytes in %.2f s, line time %.2f s: utilisation %.1f %% "
          "(target >= 95 %%)" % (code["bytes"], phase_s, code["bytes"] * 10 / 115200,
                                 100 * code["bytes"] * 10 / 115200 / phase_s))

flow = Pair(flowing).wait()
after = flow.summary.get("after_each_xoff", [])
over = sum(1 for n in after if n > 2)
print("with flow control at 115200 bit/s: %d XOFF; %d let more than 2 bytes through; "
      "most %d (target <= 2)" % (flow.summary["xoff_sent"], over,
                                 flow.summary["most_after_xoff"]))

if pairs_too and lone:
    pairs = [Pair(instant) for _ in range(8)]
    walls = [p.wait().wall for p in pairs]
    print("eight pairs at once: slowest %.1f s against a lone %.1f s: %.2fx (target <= 1.1x)" %
          (max(walls), lone.wall, max(walls) / lone.wall))
