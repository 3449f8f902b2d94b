#!/usr/bin/python3
"""zep on a real kernel's serial drivers, in a QEMU guest (TCG): each driver and rate run N
times, one whole download a boot (about 90 s each).

  bench/linux/realdriver_bench.py [--build DIR] [--zep-static PATH] [--runs N] [--jobs J]
                                  [--usb-latency L,...] [DRIVER:RATE ...]

DRIVER is 8250 (the guest's ttyS1 on an emulated 16550A) or usb (ftdi_sio on QEMU's USB
serial adapter, behind the host-side model of a real chip's latency timer); the default
cases are both drivers at 57600 and 115200. --usb-latency gives the model's timer for the
usb cases, a row each: follow (what the guest's driver sets, the default) or fixed ms
(16: a chip whose timer zep could not lower). --zep-static runs another build of zep (to
compare with an older one); --jobs boots that many guests at once (each takes a core; more
than the host's idle cores and the timing is the host's).
Prints, for each case: downloads that succeeded out of N (exit 0 and what zep-modem saved
is the carried images), the exit codes of those that did not, the most bytes that reached
the modem after one of its XOFFs, the driver's receive latency setting while zep ran, the
probe turnaround (the answer's stop bit to the PC's tty at the run's rate, as seen on the
host's pty: median / worst over both handshakes of every run, in ms), zep's wall time in
the guest against the same run's virtual time in zep-sim (median of the successes), and
zep's share of the guest's processor over its run (median; the guest's processor is
TCG's, several times slower than the host's).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "tests", "realdriver"))
import guest  # noqa: E402

examples = os.path.join(root, "examples")


def carried(hex_file):
    with open(hex_file) as f:
        return b"".join(bytes.fromhex(line.strip()[1:]) for line in f if line.strip())


def virtual_seconds(sim, rate):
    r = subprocess.run([sim, "/P", "/B=%d" % rate], capture_output=True, text=True,
                       cwd=examples, timeout=120)
    found = re.search(r"([\d.]+) s virtual", r.stderr)
    return float(found.group(1)) if found else None


def one_run(a, driver, rate, usb_latency, images):
    folder = tempfile.mkdtemp(prefix="zep-bench-guest-")
    try:
        result, _, save = guest.run(a.zep_static, a.modem, examples, driver,
                                    ["/P", "/B=%d" % rate], folder=folder,
                                    usb_latency=usb_latency)
        summary_path = os.path.join(save, "summary.json")
        summary = json.load(open(summary_path)) if os.path.exists(summary_path) else {}
        good = result.exit_code == 0 and all(
            os.path.exists(os.path.join(save, name + ".bin")) and
            open(os.path.join(save, name + ".bin"), "rb").read() == image
            for name, image in images.items())
        # What the modem saw of a failed run: where its payload ended and why.
        why = ""
        if not good and summary:
            image = summary["code"] if summary["code"]["chars_received"] else summary["loader"]
            why = ("exit %s: %s after %d bytes, error status %d, %d lost to a full buffer "
                   "(fill at most %d), at most %d after an XOFF, %d garbled, at most %d "
                   "in one read" % (
                       result.exit_code, "code" if image is summary["code"] else "loader",
                       image["chars_received"], image["error_status"], image["overflowed"],
                       image["max_fill"], summary["most_after_xoff"],
                       summary["chars_garbled"], summary["largest_read"]))
        return {"ok": good, "exit": result.exit_code, "wall": result.zep_wall, "why": why,
                "after_xoff": summary.get("most_after_xoff"),
                "latency": "/".join(result.latency_during) or "?",
                "turnarounds": result.turnarounds_ms, "cpu": result.cpu_share}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(root, "build", "release"))
    p.add_argument("--zep-static")
    p.add_argument("--runs", type=int, default=10)
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("--usb-latency", default="follow")
    p.add_argument("cases", nargs="*",
                   default=["8250:57600", "8250:115200", "usb:57600", "usb:115200"])
    a = p.parse_args()
    build = os.path.abspath(a.build)
    a.zep_static = os.path.abspath(a.zep_static or
                                   os.path.join(build, "machine", "linux", "zep-static"))
    a.modem = os.path.join(build, "machine", "linux", "zep-modem")
    sim = os.path.join(build, "machine", "sim", "zep-sim")
    payload = os.path.join(root, "src", "payload")
    images = {"loader": carried(os.path.join(payload, "loader.hex")),
              "code": carried(os.path.join(payload, "code.hex"))}
    latencies = [l if l == "follow" else int(l) for l in a.usb_latency.split(",")]
    cases = []
    for case in a.cases:
        driver, rate = case.split(":")
        if driver not in guest.DEVICES:
            p.error("no driver %r (8250 or usb)" % driver)
        for latency in latencies if driver == "usb" else [None]:
            cases.append((driver, int(rate), latency))
    print("zep %s, %d runs a case, %d at once; load %s" % (
        a.zep_static, a.runs, a.jobs, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("%-10s %7s %8s  %-22s %10s %9s %14s %18s %6s" % (
        "driver", "rate", "success", "failed with", "after XOFF", "latency",
        "turnaround ms", "wall / virtual", "CPU"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        # Every run queued at once, so that the pool stays full from case to case.
        queued = [[pool.submit(one_run, a, driver, rate, latency, images)
                   for _ in range(a.runs)] for driver, rate, latency in cases]
        for (driver, rate, latency), futures in zip(cases, queued):
            virtual = virtual_seconds(sim, rate)
            runs = [f.result() for f in futures]
            good = [r for r in runs if r["ok"]]
            failed = ",".join(str(r["exit"]) for r in runs if not r["ok"]) or "-"
            after = [r["after_xoff"] for r in runs if r["after_xoff"] is not None]
            walls = [r["wall"] for r in good if r["wall"]]
            ratio = "%.3f (%.1f s)" % (statistics.median(walls) / virtual,
                                       statistics.median(walls)) if walls and virtual else "-"
            setting = ",".join(sorted({r["latency"] for r in runs}))
            turns = [t for r in runs for t in r["turnarounds"]]
            turnaround = "%.1f / %.1f" % (statistics.median(turns), max(turns)) if turns \
                else "-"
            cpu = [r["cpu"] for r in runs if r["cpu"] is not None]
            name = driver if latency is None else "usb " + (
                "follow" if latency == "follow" else "%dms" % latency)
            print("%-10s %7d %5d/%-2d  %-22s %10s %9s %14s %18s %5.1f%%" % (
                name, rate, len(good), len(runs), failed, max(after) if after else "-",
                setting, turnaround, ratio, 100 * statistics.median(cpu) if cpu else 0),
                flush=True)
            for r in runs:
                if r["why"]:
                    print("    " + r["why"], flush=True)


if __name__ == "__main__":
    main()
