#!/usr/bin/python3
"""Runs ZEP.EXE in DOSBox (headless) against zep-modem over TCP, and checks the
run against zep-sim's run of the same case: standard output byte for byte in
its DOS form, the exit code, and what the modem received.

  dosbox_run.py --case NAME --dosbox D --exe ZEP.EXE --modem zep-modem --sim zep-sim
                --elf zep_exe.elf --nm nm --pieces N,N,... --loader L.hex --code C.hex
                --nvx examples/nvx.cfg [--keep DIR]

Each DOSBox run has a hard time limit; zep-modem and DOSBox run in their own
process groups and are always ended, whatever happens.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402
from exe_layout import raw_stream  # noqa: E402

# name: (program switches, zep-modem fault or None for no modem, keys from
# standard input, nvx.cfg beside the program, damage the payload, time limit s)
CASES = {
    "download": ("", "clean", "Y", True, False, 150),
    "download_no_cfg": ("/Q /B=115200", "instant_writes", "", False, False, 90),
    # The download benchmark's run: no flash-write holds, no configuration.
    "quiet_download_57600": ("/Q", "instant_writes", "", False, False, 150),
    "wrong_platform": ("/Q", "platform_14", "", True, False, 40),
    "silent_modem": ("/Q", "no_wake_reply", "", True, False, 50),
    # The card jumpered to IRQ 2: on DOSBox's AT it arrives as IRQ 9.
    "wrong_platform_irq2": ("/Q /I=2", "platform_14", "", True, False, 40),
    "help": ("/?", None, "", False, False, 30),
    "bad_switch": ("/B=1234", None, "", False, False, 30),
    "damaged_payload": ("", None, "", True, True, 30),
}

# The modem's input buffer, larger than its default 512 bytes: XOFF reaches the
# PC over TCP and through DOSBox's emulated UART milliseconds late, more than
# the default's 64 bytes above the XOFF mark allow for at 57,600 bit/s. The mark
# itself stays, so the modem still stops the PC dozens of times a download,
# and a PC that ignored XOFF would still overrun it. zep-sim gets the same.
TCP_MODEM = "buffer=2048"

# The serial port's IRQ where a case moves it from COM 2's IRQ 3. zep-sim's
# modem hangs on IRQ 3, so its run of the same case leaves /I out.
IRQ = {"wrong_platform_irq2": 2}
SIM_SWITCHES = {"wrong_platform_irq2": "/Q"}

CORRUPTED = b"  ERROR(30) Modem code is corrupted\r\nProgram terminated\r\n"


def end_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


def start_modem(args, work, fault):
    save = os.path.join(work, "received")
    os.mkdir(save)
    log = open(os.path.join(work, "modem.log"), "w")
    modem = subprocess.Popen([args.modem, "--tcp=0", "--once", "--save=" + save,
                              "--modem=" + TCP_MODEM, "--fault=" + fault], stdout=subprocess.PIPE, stderr=log,
                             text=True, start_new_session=True,
                             preexec_fn=ahead_of_the_host)
    line = modem.stdout.readline().strip()
    match = re.fullmatch(r"127\.0\.0\.1:(\d+)", line)
    if not match:
        end_group(modem)
        sys.exit("zep-modem did not say where it listens: %r" % line)
    return modem, int(match.group(1)), save


def dosbox_config(drive, port, batch, irq):
    serial2 = ("nullmodem server:127.0.0.1 port:%d transparent:1" % port) if port else "dummy"
    serial2 += " irq:%d" % irq
    return "\n".join([
        "[sdl]", "output=surface", "[dosbox]", "machine=svga_s3", "memsize=4",
        "[cpu]", "core=normal", "cputype=386", "cycles=fixed 20000",
        "[mixer]", "nosound=true", "[speaker]", "pcspeaker=false",
        "[serial]", "serial1=disabled", "serial2=" + serial2,
        "[dos]", "keyboardlayout=none",
        "[autoexec]", "mount c \"%s\"" % drive, "c:", "call %s" % batch, "exit", ""])


def run_batch(switches, keys):
    lines = ["@echo off"]
    command = "ZEP.EXE %s" % switches if switches else "ZEP.EXE"
    if keys:
        command += " < KEYS.TXT"
    lines.append(command + " > OUT.TXT")
    # DOSBox opens a line's redirection before it tests the IF, so each line
    # appends, and only the one whose range holds the exit code writes.
    lines += ["if errorlevel %d if not errorlevel %d echo exit %d>> RC.TXT" % (n, n + 1, n)
              for n in range(255)]
    lines.append("if errorlevel 255 echo exit 255>> RC.TXT")
    return "\r\n".join(lines) + "\r\n"


def run_dosbox(args, drive, port, limit):
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
        f.write(run_batch(*args.batch))
    conf = os.path.join(os.path.dirname(drive), "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_config(drive, port, "RUN.BAT", IRQ.get(args.case, 3)))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               HOME=os.path.dirname(drive))
    log = open(os.path.join(os.path.dirname(drive), "dosbox.log"), "w")
    started = time.monotonic()
    box = subprocess.Popen([args.dosbox, "-conf", conf, "-exit"], stdout=log, stderr=log,
                           stdin=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        box.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        end_group(box)
        return None
    finally:
        end_group(box)
    return time.monotonic() - started


def simulated(args, case, scratch):
    switches, fault, keys, nvx, damaged, _ = CASES[case]
    command = [args.sim, "--raw", "--dir=" + scratch]
    command += ["--modem=" + TCP_MODEM, "--fault=" + fault] if fault else ["--no-modem"]
    command += ["--keys=" + (keys.lower() if keys else "n")]
    command += SIM_SWITCHES.get(case, switches).split()
    result = subprocess.run(command, capture_output=True, timeout=60)
    output, code = result.stdout, result.returncode
    if damaged:
        # zep-sim's carried payload is whole: the damaged run says the same up
        # to the check, then reports status 30.
        output = output.split(b"Validation sequence passed!")[0] + CORRUPTED
        code = 30
    return output, code


def damage(args, exe):
    layout = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           "exe_layout.py"), "offset", "--piece", "3",
              "--byte", "1000", "--exe", args.exe, "--elf", args.elf, "--nm", args.nm,
              "--loader", args.loader, "--code", args.code, "--pieces", args.pieces]
    offset = int(subprocess.run(layout, check=True, capture_output=True, text=True).stdout)
    with open(exe, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0x5A]))


def check_case(args):
    case = args.case
    switches, fault, keys, nvx, damaged, limit = CASES[case]
    args.batch = (switches, keys)
    work = tempfile.mkdtemp(prefix="zep_dosbox_")
    faults = []
    modem = None
    try:
        drive = os.path.join(work, "c")
        os.mkdir(drive)
        exe = os.path.join(drive, "ZEP.EXE")
        shutil.copyfile(args.exe, exe)
        if damaged:
            damage(args, exe)
        if nvx:
            shutil.copyfile(args.nvx, os.path.join(drive, "NVX.CFG"))
        if keys:
            with open(os.path.join(drive, "KEYS.TXT"), "w") as f:
                f.write(keys)
        scratch = os.path.join(work, "sim")
        os.mkdir(scratch)
        if nvx:
            shutil.copyfile(args.nvx, os.path.join(scratch, "nvx.cfg"))

        port, save = 0, None
        if fault:
            modem, port, save = start_modem(args, work, fault)
        seconds = run_dosbox(args, drive, port, limit)
        if seconds is None:
            faults.append("DOSBox still running after %d s: ended" % limit)
            return faults, None
        if modem:
            try:
                modem.wait(timeout=10)
            except subprocess.TimeoutExpired:
                faults.append("zep-modem did not end when DOSBox closed the line")

        expected, expected_code = simulated(args, case, scratch)
        out_path = os.path.join(drive, "OUT.TXT")
        output = open(out_path, "rb").read() if os.path.exists(out_path) else None
        if output != expected:
            faults.append("standard output differs from zep-sim's:\n--- zep-sim\n%s\n--- ZEP.EXE\n%s"
                          % (expected.decode("cp437"),
                             output.decode("cp437") if output is not None else "(none)"))
        rc_path = os.path.join(drive, "RC.TXT")
        rc_text = open(rc_path).read() if os.path.exists(rc_path) else ""
        match = re.search(r"exit (\d+)", rc_text)
        code = int(match.group(1)) if match else None
        if code != expected_code:
            faults.append("exit code %s, zep-sim's %d" % (code, expected_code))
        if save:
            faults += check_received(args, case, save, expected_code)
        return faults, seconds
    finally:
        if modem:
            end_group(modem)
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


def check_received(args, case, save, expected_code):
    summary_path = os.path.join(save, "summary.json")
    if not os.path.exists(summary_path):
        return ["zep-modem saved no summary"]
    summary = json.load(open(summary_path))
    faults = []
    if expected_code == 0:
        for name, hex_path in (("loader", args.loader), ("code", args.code)):
            received = open(os.path.join(save, name + ".bin"), "rb").read()
            if received != raw_stream(hex_path):
                faults.append("the modem received another %s than the carried one" % name)
            if summary[name]["verdict"] != 20:
                faults.append("the modem's %s verdict was %s" % (name, summary[name]["verdict"]))
        lines = [l.strip() for l in open(args.nvx).read().splitlines() if l.strip()]
        wanted = lines if CASES[case][3] else []
        if summary["config_lines"] != wanted:
            faults.append("configuration lines %s, nvx.cfg has %s" % (summary["config_lines"], wanted))
    elif summary["code"]["bytes"] or summary["loader"]["bytes"]:
        faults.append("a failed handshake still sent payload bytes")
    return faults


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--dosbox", "--exe", "--modem", "--sim", "--elf", "--nm", "--pieces",
                 "--loader", "--code", "--nvx"):
        parser.add_argument(name, required=True)
    parser.add_argument("--keep")
    args = parser.parse_args()
    if args.case not in CASES:
        sys.exit("unknown case %s" % args.case)
    faults, seconds = check_case(args)
    for fault in faults:
        print("%s: %s" % (args.case, fault))
    if faults:
        return 1
    print("%s: ZEP.EXE in DOSBox ran as zep-sim did (%.1f s)" % (args.case, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
