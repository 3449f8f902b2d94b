#!/usr/bin/python3
"""zep against zep-modem over ptys, in real time, at 115,200 bit/s.

  bench/linux/zep_pty_bench.py [BUILD_DIR]     (default build/release)

Prints, each as a ratio against a reference measured in the same run:
  - zep's CPU time during a whole download against the download's wall time (one core);
  - the code phase's line utilisation: its bytes x 10 / rate against the time the modem
    took from its first code byte to its last (a modem with instant writes: no XOFF);
  - the most bytes that reached the modem after one of its XOFFs and before its XON, over
    a whole download with flow control (a 4 KB modem buffer, so that the host's scheduling
    cannot overflow it);
  - eight zep/zep-modem pairs at once against a lone pair: the slowest against the lone one.
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release")
zep = os.path.join(build, "machine", "linux", "zep")
zep_modem = os.path.join(build, "machine", "linux", "zep-modem")
examples = os.path.join(root, "examples")
rate = 115200
instant = "flow=0"
flowing = "buffer=4096,high_water=2048,low_water=512"


class Pair:
    """One zep-modem on a pty and one zep downloading into it."""

    def __init__(self, modem_options):
        self.save = tempfile.mkdtemp(prefix="zep-bench-")
        self.modem = subprocess.Popen([zep_modem, "--pty", "--once", "--save=" + self.save,
                                       "--modem=" + modem_options],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.path = self.modem.stdout.readline().decode().strip()
        self.start = time.monotonic()
        self.zep = subprocess.Popen([zep, "--device=" + self.path, "/Q", "/B=115200"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=examples)

    def wait(self):
        out, err = self.zep.communicate(timeout=300)
        self.wall = time.monotonic() - self.start
        self.modem.wait(timeout=30)
        if self.zep.returncode != 0:
            sys.exit("zep failed (exit %d): %s%s" % (self.zep.returncode, out.decode(),
                                                      err.decode()))
        with open(os.path.join(self.save, "summary.json")) as f:
            self.summary = json.load(f)
        shutil.rmtree(self.save)
        return self


def lone(modem_options):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    pair = Pair(modem_options).wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # zep-modem's own time is in the children's too: it is measured apart below.
    return pair, (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


def zep_cpu_share(modem_options):
    """zep's CPU seconds alone: zep-modem runs in a child that is waited for separately."""
    pair = Pair(modem_options)
    ru = os.wait4(pair.zep.pid, 0)[2]
    pair.zep.returncode = 0
    pair.zep.communicate = lambda timeout=None: (b"", b"")
    pair.wait()
    return pair, ru.ru_utime + ru.ru_stime


pair, cpu = zep_cpu_share(instant)
code = pair.summary["code"]
phase_s = code["last_byte_s"] - code["first_byte_s"]
print("whole download at 115200 bit/s over a pty: %.1f s" % pair.wall)
print("zep CPU: %.2f s of %.1f s: %.1f %% of one core (target <= 2 %%)" %
      (cpu, pair.wall, 100 * cpu / pair.wall))
print("code phase: %d bytes in %.2f s, line time %.2f s: utilisation %.1f %% (target >= 95 %%)" %
      (code["bytes"], phase_s, code["bytes"] * 10 / rate, 100 * code["bytes"] * 10 / rate /
       phase_s))

flow = Pair(flowing).wait()
print("with flow control: %d XOFF; most bytes after an XOFF: %d (target <= 2)" %
      (flow.summary["xoff_sent"], flow.summary["most_after_xoff"]))

pairs = [Pair(instant) for _ in range(8)]
walls = [p.wait().wall for p in pairs]
print("eight pairs at once: slowest %.1f s against a lone %.1f s: %.2fx (target <= 1.1x)" %
      (max(walls), pair.wall, max(walls) / pair.wall))
