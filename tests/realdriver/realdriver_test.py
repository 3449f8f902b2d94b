#!/usr/bin/env python3
"""zep on a real kernel's serial driver: a QEMU guest runs a whole download on its 8250 or
its USB serial adapter against zep-modem on a host pty. Each case checks zep's exit code,
that its output is zep-sim's for the same run, that what zep-modem saved is the images zep
carries, byte for byte, and that the driver's receive latency (the 16550's FIFO trigger,
the adapter's latency timer) was 1 while zep ran and as found after.

usage: realdriver_test.py --zep-static ZEP --modem ZEP_MODEM --sim ZEP_SIM
                          --loader LOADER.hex --code CODE.hex --examples DIR DRIVER RATE
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def carried(hex_file):
    """The image as the program carries and sends it: each HEX record in raw byte form."""
    with open(hex_file) as f:
        return b"".join(bytes.fromhex(line.strip()[1:]) for line in f if line.strip())


def main():
    p = argparse.ArgumentParser()
    for name in ("zep-static", "modem", "sim", "loader", "code", "examples"):
        p.add_argument("--" + name, required=True)
    p.add_argument("driver", choices=sorted(guest.DEVICES))
    p.add_argument("rate")
    a = p.parse_args()
    switches = ["/P", "/B=" + a.rate]
    folder = tempfile.mkdtemp(prefix="zep-realdriver-")
    result, modem_log, save = guest.run(a.zep_static, a.modem, a.examples, a.driver,
                                        switches, folder=folder)
    where = "\n--- console\n%s\n--- zep-modem\n%s" % (result.console[-6000:], modem_log[-3000:])
    if result.exit_code is None:
        fail("the guest never reported zep's end" + where)
    if result.exit_code != 0:
        fail("zep exit %d" % result.exit_code + where)
    # The driver held received bytes back for as little as it can while zep ran, and was
    # put back as found.
    if result.latency_before in (None, "none", "1"):
        fail("%s read %r before the run" % (guest.LATENCY[a.driver], result.latency_before))
    if result.latency_during != ["1"] or result.latency_after != result.latency_before:
        fail("%s read %s before the run, %s during it, %s after" %
             (guest.LATENCY[a.driver], result.latency_before, result.latency_during,
              result.latency_after))
    sim = subprocess.run([a.sim, *switches], capture_output=True, cwd=a.examples, timeout=60)
    if result.stdout != sim.stdout.decode("utf-8", "replace"):
        fail("zep's output differs from zep-sim's:\n--- zep\n%s\n--- zep-sim\n%s" %
             (result.stdout, sim.stdout.decode("utf-8", "replace")))
    summary_path = os.path.join(save, "summary.json")
    if not os.path.exists(summary_path):
        fail("zep-modem saved nothing" + where)
    summary = json.load(open(summary_path))
    if summary["run_rate"] != int(a.rate):
        fail("the modem heard the run at %r bit/s" % summary["run_rate"])
    for image, hex_file in (("loader", a.loader), ("code", a.code)):
        s = summary[image]
        if not s["complete"] or s["verdict"] != 20 or s["error_status"] != -1:
            fail("%s as the modem took it: %r" % (image, s))
        if open(os.path.join(save, image + ".bin"), "rb").read() != carried(hex_file):
            fail(image + ".bin is not the carried image")
    script = [l.strip() for l in open(os.path.join(a.examples, "nvx.cfg")) if l.strip()]
    if summary["config_lines"] != script:
        fail("configuration lines %r, nvx.cfg has %r" % (summary["config_lines"], script))
    shutil.rmtree(folder)
    print("%s at %s bit/s: zep took %.1f s in the guest, %.1f s the whole boot; %d XOFF, "
          "at most %d bytes after one; probe turnaround %s ms" % (
              a.driver, a.rate, result.zep_wall, result.wall, summary["xoff_sent"],
              summary["most_after_xoff"],
              ", ".join("%.1f" % t for t in result.turnarounds_ms)))


if __name__ == "__main__":
    main()
