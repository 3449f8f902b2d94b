#!/usr/bin/python3
"""zep.exe under Wine against zep-modem on a pty (Wine's COM5 links to it), in real time.

  bench/windows/zep_exe_bench.py [RATE...]      (default 57600 115200; build/release and
                                                 build/windows, a throw-away Wine prefix)

Prints, each as a ratio against a reference measured in the same run:
  - the code phase's line utilisation: its bytes x 10 / rate against the time the modem
    took from its first code byte to its last (a modem with instant writes: no XOFF);
  - the most bytes that reached the modem after one of its XOFFs and before its XON, over
    a whole download with flow control;
  - the CPU time of zep.exe and of Wine's own server and services against the download's
    wall time (one core);
  - the whole download's wall time against zep-sim's virtual time for the same run;
  - the sizes of zep.exe and zep-sim.exe against Linux's statically linked zep.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
release = os.path.join(root, "build", "release")
windows = os.path.join(root, "build", "windows")
zep_modem = os.path.join(release, "machine", "linux", "zep-modem")
zep_sim = os.path.join(release, "machine", "sim", "zep-sim")
zep_static = os.path.join(release, "machine", "linux", "zep-static")
zep_exe = os.path.join(windows, "zep.exe")
examples = os.path.join(root, "examples")
instant = "flow=0"
flowing = ""  # the modem's own buffer and flash timings: it sends XOFF and XON


def cpu_seconds(pid):
    """User and system time of a process so far (its own, not its children's)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wine_helpers(prefix):
    """Wine's server and services serving this prefix: their pids."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in env or (b"wineserver" in cmd and
                                                        prefix.encode() in env):
            if b"zep.exe" not in cmd:
                pids.append(int(entry))
    return pids


def download(env, rate, modem_options):
    save = tempfile.mkdtemp(prefix="zep-bench-wine-")
    modem = subprocess.Popen([zep_modem, "--pty", "--once", "--save=" + save,
                              "--modem=" + modem_options],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    path = modem.stdout.readline().decode().strip()
    link = os.path.join(env["WINEPREFIX"], "dosdevices", "com5")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(path, link)
    helpers = {pid: cpu_seconds(pid) for pid in wine_helpers(env["WINEPREFIX"])}
    start = time.monotonic()
    zep = subprocess.Popen(["timeout", "-k", "5", "300", "wine", zep_exe, "--device=COM5",
                            "/Q", "/B=%d" % rate], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=examples,
                           env=env)
    _, status, usage = os.wait4(zep.pid, 0)
    wall = time.monotonic() - start
    err = zep.stderr.read().decode()
    helper_cpu = 0.0
    for pid, before in helpers.items():
        try:
            helper_cpu += cpu_seconds(pid) - before
        except OSError:
            pass
    modem.wait(timeout=30)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("zep.exe failed (exit %d): %s" % (code, err))
    with open(os.path.join(save, "summary.json")) as f:
        summary = json.load(f)
    shutil.rmtree(save)
    return summary, wall, usage.ru_utime + usage.ru_stime, helper_cpu


def virtual_seconds(rate, modem_options):
    r = subprocess.run([zep_sim, "--modem=" + modem_options, "--dir=" + examples, "/Q",
                        "/B=%d" % rate], capture_output=True, text=True)
    for line in r.stderr.splitlines():
        if " s virtual" in line:
            return float(line.split(" s virtual")[0].rsplit(" ", 1)[1])
    sys.exit("no virtual time from zep-sim: " + r.stderr)


def main():
    rates = [int(r) for r in sys.argv[1:]] or [57600, 115200]
    for program in (zep_exe, zep_modem, zep_sim):
        if not os.path.exists(program):
            sys.exit("missing %s: scripts/build.sh and scripts/build.sh windows" % program)
    prefix = tempfile.mkdtemp(prefix="zep-bench-prefix-")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    try:
        subprocess.run(["timeout", "240", "wineboot", "--init"], env=env, capture_output=True)
        subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["timeout", "60", "wine", zep_exe, "--version"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for rate in rates:
            summary, wall, own_cpu, wine_cpu = download(env, rate, instant)
            code = summary["code"]
            took = code["last_byte_s"] - code["first_byte_s"]
            line_limit = code["bytes"] * 10 / rate
            virtual = virtual_seconds(rate, instant)
            print("%6d bit/s  code phase: line utilisation %.1f %% (%.2f s at the line's "
                  "limit, %.2f s taken)" % (rate, 100 * line_limit / took, line_limit, took))
            print("%6d bit/s  CPU: zep.exe %.2f %% and Wine's server and services %.2f %% of "
                  "one core over %.1f s" % (rate, 100 * own_cpu / wall, 100 * wine_cpu / wall,
                                            wall))
            print("%6d bit/s  wall time %.1f s against zep-sim's virtual %.1f s: %.3f"
                  % (rate, wall, virtual, wall / virtual))
            summary, wall, _, _ = download(env, rate, flowing)
            print("%6d bit/s  with the modem's XOFF: %d XOFF, most bytes after one %d"
                  % (rate, summary["xoff_sent"], summary["most_after_xoff"]))
        reference = os.path.getsize(zep_static) if os.path.exists(zep_static) else 0
        for exe in ("zep.exe", "zep-sim.exe"):
            size = os.path.getsize(os.path.join(windows, exe))
            against = " (%.2f of Linux's static zep)" % (size / reference) if reference else ""
            print("%-12s %d bytes%s" % (exe, size, against))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
