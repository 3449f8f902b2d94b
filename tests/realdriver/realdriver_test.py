#!/usr/bin/env python3
"""zep on a real kernel's serial driver: a QEMU guest runs zep on its 8250 or its USB serial
adapter (behind a host-side model of a real chip's latency timer) against zep-modem on a
host pty.

  download: a whole download; zep's exit code, its output against zep-sim's for the same
    run, what zep-modem saved against the images zep carries, byte for byte, and the
    driver's receive latency (the 16550's FIFO trigger, the adapter's latency timer) at 1
    while zep ran and as found after; on USB the model's timer ran at what zep set.
  busy: a second zep on the device while the first has it is refused at once, with the
    busy exit code, sends nothing and leaves the first's settings alone; SIGTERM then
    ends the first through its own failure path, the device put back.
  modem-killed: zep-modem killed mid-transfer: zep ends with a status of its own; on the
    8250 (whose line goes on taking characters) as zep-sim's PC does against a modem gone
    silent, on USB (the adapter gone with the modem) with the bar stopped where the line
    died and --log saying how many bytes never left.

usage: realdriver_test.py --zep-static ZEP --modem ZEP_MODEM --sim ZEP_SIM
                          --loader LOADER.hex --code CODE.hex --examples DIR
                          [--case download|busy|modem-killed] DRIVER RATE
"""
import argparse
import json
import os
import re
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


def sim_run(a, switches, modem=""):
    args = [a.sim] + (["--modem=" + modem] if modem else []) + switches
    r = subprocess.run(args, capture_output=True, cwd=a.examples, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def check_latency_restored(a, result, where):
    """The driver held received bytes back for as little as it can while zep ran, and was
    put back as found."""
    attribute = guest.LATENCY[a.driver]
    if result.latency_before in (None, "none", "1"):
        fail("%s read %r before the run" % (attribute, result.latency_before) + where)
    if result.latency_during not in ([], ["1"]) or result.latency_after != result.latency_before:
        fail("%s read %s before the run, %s during it, %s after" %
             (attribute, result.latency_before, result.latency_during,
              result.latency_after) + where)


def check_model_followed(result, where):
    """On USB the host-side chip ran at the timer zep set, from before the modem's first
    answer to the end, and at the one it found once zep let go."""
    settings = result.model_latencies
    answer = result.first_probe_answer or 0
    until_answer = [ms for when, ms in settings if when <= answer]
    later = [ms for when, ms in settings if when > answer]
    if not until_answer or until_answer[-1] != 1 or later != [int(result.latency_before)]:
        fail("the adapter's latency timer was set %s (ms; the modem's first answer at %.3f)" %
             (settings, answer) + where)


def download(a, switches, folder):
    result, modem_log, save = guest.run(a.zep_static, a.modem, a.examples, a.driver,
                                        switches, folder=folder)
    where = "\n--- console\n%s\n--- zep-modem\n%s" % (result.console[-6000:], modem_log[-3000:])
    if result.exit_code is None:
        fail("the guest never reported zep's end" + where)
    if result.exit_code != 0:
        fail("zep exit %d" % result.exit_code + where)
    check_latency_restored(a, result, where)
    if result.latency_during != ["1"]:
        fail("%s never seen during the run: %s" % (guest.LATENCY[a.driver],
                                                   result.latency_during) + where)
    if a.driver == "usb":
        check_model_followed(result, where)
    _, sim_stdout = sim_run(a, switches)
    if result.stdout != sim_stdout:
        fail("zep's output differs from zep-sim's:\n--- zep\n%s\n--- zep-sim\n%s" %
             (result.stdout, sim_stdout))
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
    print("%s at %s bit/s: zep took %.1f s in the guest (%.0f %% of its processor), %.1f s "
          "the whole boot; %d XOFF, at most %d bytes after one; probe turnaround %s ms" % (
              a.driver, a.rate, result.zep_wall, 100 * (result.cpu_share or 0), result.wall,
              summary["xoff_sent"], summary["most_after_xoff"],
              ", ".join("%.1f" % t for t in result.turnarounds_ms)))


def busy_exit_code(a):
    """The exit code zep's own table gives a busy device."""
    table = subprocess.run([a.zep_static, "--help"], capture_output=True, text=True).stdout
    found = re.search(r"^  (\d+) +zep: the serial device is busy", table, re.M)
    if not found:
        fail("zep --help lists no exit code for a busy device")
    return int(found.group(1))


def busy(a, switches, folder):
    code = busy_exit_code(a)
    result, modem_log, _ = guest.run(a.zep_static, a.modem, a.examples, a.driver, switches,
                                     folder=folder, second="term")
    where = "\n--- console\n%s\n--- zep-modem\n%s" % (result.console[-6000:], modem_log[-3000:])
    second = result.second
    if second is None:
        fail("the guest ran no second zep" + where)
    if second["exit"] != code:
        fail("the second zep ended %d, not %d (busy)" % (second["exit"], code) + where)
    # At once: before the confirmation and the wake sequence, where a silent line costs
    # the handshake's 10 s.
    if second["seconds"] > 5:
        fail("the second zep took %.1f s to be refused" % second["seconds"] + where)
    if "wake reply" not in modem_log:
        fail("the first zep never woke the modem" + where)
    if "Looking for modem" in second["stdout"] or "busy" not in second["stderr"]:
        fail("the second zep's output:\n%s\n%s" % (second["stdout"], second["stderr"]) + where)
    if second["latency_after"] != "1":
        fail("%s read %s once the second zep ended: it changed the first's setting" %
             (guest.LATENCY[a.driver], second["latency_after"]) + where)
    # SIGTERM ends the first through its own failure path: a status, not the signal.
    if result.exit_code is None or result.exit_code == 0 or result.exit_code >= 128:
        fail("the first zep, sent SIGTERM, ended %s" % result.exit_code + where)
    check_latency_restored(a, result, where)
    print("%s: a second zep refused in %.1f s (exit %d); the first ended %d on SIGTERM" %
          (a.driver, second["seconds"], second["exit"], result.exit_code))


def bar_blocks(stdout):
    """How far the progress bar got: its filled blocks on the last line that has any."""
    lines = [line for line in stdout.splitlines() if "\u2588" in line]
    return lines[-1].count("\u2588") if lines else 0


def modem_killed(a, switches, folder):
    # A modem that never says XOFF, so that only its death can stop the PC, killed 10 s into
    # the modem code. On the 8250 the line goes on taking characters (nothing on a bare
    # UART tells that the far end died): the PC sends it all and waits for a verdict, as
    # zep-sim's PC does when the modem goes silent after its erase statuses. On USB the
    # adapter goes with the modem: the line is dead, and the bar stops where it died.
    result, modem_log, _ = guest.run(a.zep_static, a.modem, a.examples, a.driver, switches,
                                     modem_options="flow=0", folder=folder,
                                     kill_modem_after=10)
    where = "\n--- console\n%s\n--- zep-modem\n%s" % (result.console[-6000:], modem_log[-3000:])
    if result.modem_killed_at is None:
        fail("zep-modem was never killed" + where)
    if result.exit_code is None:
        fail("the guest never reported zep's end" + where)
    last_error = re.findall(r"ERROR\((\d+)\)", result.stdout)
    if result.exit_code in (0, None) or result.exit_code >= 128 or not last_error or \
            int(last_error[-1]) != result.exit_code:
        fail("zep ended %s after the modem died" % result.exit_code + where)
    blocks = bar_blocks(result.stdout)
    if a.driver == "8250":
        sim_code, sim_stdout = sim_run(a, switches, "flow=0,fault=tx_silence:9:2")
        if result.exit_code != sim_code or result.stdout != sim_stdout:
            fail("zep ended %d, zep-sim %d for a modem silent after its erase:\n--- zep\n%s"
                 "\n--- zep-sim\n%s" % (result.exit_code, sim_code, result.stdout, sim_stdout) +
                 where)
    else:
        if not 1 <= blocks < 50 or "code 100% sent" in result.stderr:
            fail("the bar went on to %d blocks after the adapter went" % blocks + where)
        if "never left" not in result.stderr:
            fail("--log does not say how many bytes never left" + where)
    if a.driver == "8250":
        check_latency_restored(a, result, where)
    print("%s at %s bit/s: zep-modem killed 10 s into the modem code; zep ended %d, the bar at "
          "%d blocks" % (a.driver, a.rate, result.exit_code, blocks))


def main():
    p = argparse.ArgumentParser()
    for name in ("zep-static", "modem", "sim", "loader", "code", "examples"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--case", choices=("download", "busy", "modem-killed"), default="download")
    p.add_argument("driver", choices=sorted(guest.DEVICES))
    p.add_argument("rate")
    a = p.parse_args()
    switches = ["/P", "/B=" + a.rate]
    folder = tempfile.mkdtemp(prefix="zep-realdriver-")
    {"download": download, "busy": busy, "modem-killed": modem_killed}[a.case](
        a, switches, folder)
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
