#!/usr/bin/python3
"""zep-station against zep-modem over ptys, in real time, at 115,200 bit/s.

  bench/linux/station_bench.py [BUILD_DIR]     (default build/release)

Prints, each against a reference measured in the same run (a lone zep into a lone modem,
before and after the stations, whose mean is the reference):
  - 8 ports at once: the slowest port's wall time against the lone zep's (goal <= 1.05);
  - the whole station's CPU (the station and its port processes) as a share of one core
    per port, against the lone zep's share (goal <= 2 % per port);
  - the same figures for 16 ports.
A port's wall time is the station's own: from its port process's start to its end.
"""
import csv
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release"))
linux = os.path.join(build, "machine", "linux")
zep, station, zep_modem = (os.path.join(linux, name) for name in
                           ("zep", "zep-station", "zep-modem"))
examples = os.path.join(root, "examples")
sys.path.insert(0, os.path.join(root, "tests", "support"))
from modem_process import ahead_of_the_host  # noqa: E402

SWITCHES = ["/Q", "/B=115200"]


def modems(count):
    procs = [subprocess.Popen([zep_modem, "--pty", "--once", "--modem=flow=0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              preexec_fn=ahead_of_the_host) for _ in range(count)]
    return procs, [p.stdout.readline().decode().strip() for p in procs]


def end(procs):
    for p in procs:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()


def timed(args):
    """Runs args to its end; wall seconds and CPU seconds (it and all it waited for)."""
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=examples)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode()
    code = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, code, err


def lone():
    procs, paths = modems(1)
    wall, cpu, code, err = timed([zep, "--device=" + paths[0], *SWITCHES])
    end(procs)
    if code != 0:
        sys.exit("a lone zep failed (exit %d): %s" % (code, err))
    return wall, cpu


def ports(count):
    procs, paths = modems(count)
    reports = tempfile.mkdtemp(prefix="zep-station-bench-")
    wall, cpu, code, err = timed([station, *("--device=" + p for p in paths),
                                  "--report-dir=" + reports, *SWITCHES])
    end(procs)
    with open(os.path.join(reports, "summary.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    shutil.rmtree(reports)
    if code != 0:
        sys.exit("the station failed (exit %d): %s\n%r" % (code, err, rows))
    return wall, cpu, [float(r["seconds"]) for r in rows]


before = lone()
stations = {n: ports(n) for n in (8, 16)}
after = lone()
lone_wall = (before[0] + after[0]) / 2
lone_share = (before[1] / before[0] + after[1] / after[0]) / 2
print("lone zep: %.1f s and %.1f s, CPU %.2f %% of one core" %
      (before[0], after[0], 100 * lone_share))
for n, (wall, cpu, seconds) in stations.items():
    share = cpu / wall / n
    print("%2d ports: slowest %.1f s, fastest %.1f s, station %.1f s: slowest against a lone "
          "zep %.3fx (goal <= 1.05)" % (n, max(seconds), min(seconds), wall,
                                         max(seconds) / lone_wall))
    print("%2d ports: CPU %.2f s: %.2f %% of one core per port, %.2fx a lone zep's "
          "(goal <= 2 %%)" % (n, cpu, 100 * share, share / lone_share))
