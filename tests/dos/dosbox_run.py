#!/usr/bin/python3
"""Runs ZEP.EXE in DOSBox against zep-modem and checks each run against zep-sim's run of
the same case: standard output byte for byte in its DOS form, the exit code, what the modem
received, the time the run took against zep-sim's virtual time, and, from STATE.COM run
before and after it in the same session, that the PC was left as found.

  dosbox_run.py --case NAME --dosbox D --exe ZEP.EXE --state STATE.COM --portchk PORTCHK.COM
                --modem zep-modem --sim zep-sim --elf zep_exe.elf --nm nm --pieces N,N,...
                --loader L.hex --code C.hex --nvx examples/nvx.cfg [--link pty|tcp] [--keep DIR]

The line to the modem is DOSBox's COM 2, either a real port (directserial) on zep-modem's
pty, so that the modem judges every character at the speed DOSBox set, or DOSBox's nullmodem
over TCP, which carries no speed; --link runs a case over the other one. Each DOSBox session has a time limit drawn from zep-sim's
virtual time for the same runs: a hang, or a run slower than it should be, fails fast.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_process import ahead_of_the_host  # noqa: E402
from exe_layout import raw_stream  # noqa: E402
import dosbox_box  # noqa: E402
import pc_state  # noqa: E402


def case(switches="", fault=None, link="tcp", keys="", nvx=False, damaged=False, runs=1,
         port_check=False, typed=None, sim_keys=None, irq=3, sim_switches=None, operator_s=0.0,
         sim_output=None):
    """switches: ZEP.EXE's; fault: zep-modem's fault, None for no modem on the line; link:
    "pty" (a real port) or "tcp" (nullmodem); keys: standard input; runs: how many times
    ZEP.EXE runs in the session; port_check: PORTCHK.COM after them; typed: keys typed into
    DOSBox's window (pause s, xdotool arguments) once the run is under way, with sim_keys
    for zep-sim and operator_s the seconds they keep the run waiting; sim_switches: zep-sim's
    where they differ; sim_output: a change to zep-sim's output where DOSBox's own DOS
    differs."""
    return dict(switches=switches, fault=fault, link=link if fault else None, keys=keys,
                nvx=nvx, damaged=damaged, runs=runs, port_check=port_check, typed=typed,
                sim_keys=sim_keys, irq=irq, sim_switches=sim_switches, operator_s=operator_s,
                sim_output=sim_output)


# DOSBox's DOS neither checks for Ctrl-C at a console read nor echoes it.
def without_break_echo(output):
    return output.replace(b"^C\r\n", b"")


CASES = {
    # Answered from standard input; the modem writes its flash, so XOFF paces the line.
    "download": case(keys="Y", fault="clean", link="pty", nvx=True),
    "download_no_cfg": case("/Q /B=115200", "instant_writes"),
    # The download benchmark's run: no flash-write holds, no configuration.
    "quiet_download_57600": case("/Q", "instant_writes"),
    # The bit rate of /B, and the probe's 19,200 and 9,600, as the modem hears them.
    "rate_9600": case("/Q /B=9600", "platform_14", link="pty", nvx=True),
    "wrong_platform": case("/Q", "platform_14", nvx=True),
    "silent_modem": case("/Q", "no_wake_reply", nvx=True),
    # The card jumpered to IRQ 2: on DOSBox's AT it arrives as IRQ 9. zep-sim's modem
    # hangs on IRQ 3, so its run of the same case leaves /I out.
    "wrong_platform_irq2": case("/Q /I=2", "platform_14", nvx=True, irq=2, sim_switches="/Q"),
    # Addresses where no UART answers: a printer port, the VGA's attribute controller.
    "address_378": case("/Q /A=378"),
    "address_3C0": case("/Q /A=3C0"),
    "help": case("/?"),
    "bad_switch": case("/B=1234"),
    "damaged_payload": case(nvx=True, damaged=True),
    # Twice in a row, then a program that drives the same port by interrupt and times by
    # the tick, as the next program after a run would.
    "twice_then_port": case("/Q", "platform_14", runs=2, port_check=True),
    # Shift held with the Y that answers the prompt: the keyboard is locked before the
    # Shift is let go.
    "shift_y_at_prompt": case("", "platform_14", sim_keys="Y", operator_s=3.0,
                              typed=[(2.0, ["keydown", "shift", "keydown", "y"]),
                                     (0.3, ["keyup", "y", "keyup", "shift"])]),
    # Keys, Ctrl-C and Ctrl-Break while the keyboard is locked: all dropped.
    "keys_during_download": case("/Q /B=115200", "instant_writes", link="pty",
                                 sim_keys="@3s,abc,Enter,^C,^Break,X",
                                 typed=[(3.0, ["type", "abc"]), (0.3, ["key", "Return"]),
                                        (0.3, ["key", "ctrl+c"]), (0.3, ["key", "ctrl+Pause"]),
                                        (0.3, ["key", "shift+x"])]),
    # Ctrl-Break at the prompt does not end the run; N then declines.
    "ctrl_break_at_prompt": case(sim_keys="^Break,n", operator_s=4.0,
                                 sim_output=without_break_echo,
                                 typed=[(2.0, ["key", "ctrl+Pause"]), (1.0, ["key", "n"])]),
}

# Over TCP the modem's input buffer is larger than its default 512 bytes: XOFF reaches the
# PC over TCP and through DOSBox's nullmodem milliseconds late, more than the default's 64
# bytes above the XOFF mark allow for at 57,600 bit/s. The mark itself stays, so the modem
# still stops the PC dozens of times a download, and a PC that ignored XOFF would still
# overrun it. A real port hears XOFF in time: the modem as it is. zep-sim gets the same.
LINK_MODEM = {"tcp": "buffer=2048", "pty": ""}

# A real port stops within this many bytes of the modem's XOFF.
REAL_PORT_AFTER_XOFF = 2

# How far a run's time in DOSBox may stray from zep-sim's virtual time: the emulated time
# (the BIOS tick count between the STATE prints) and the session's wall time.
SLOWER, SLOWER_SLACK_S = 1.15, 1.5
FASTER, FASTER_SLACK_S = 0.8, 0.5
WALL, WALL_SLACK_S = 1.25, 10.0
PORT_CHECK_S = 3.0

CORRUPTED = b"  ERROR(30) Modem code is corrupted\r\nProgram terminated\r\n"


def start_modem(args, work, spec):
    save = os.path.join(work, "received")
    os.mkdir(save)
    log = open(os.path.join(work, "modem.log"), "w")
    command = [args.modem, "--once", "--save=" + save, "--fault=" + spec["fault"]]
    command += ["--tcp=0"] if spec["link"] == "tcp" else ["--pty"]
    if LINK_MODEM[spec["link"]]:
        command.append("--modem=" + LINK_MODEM[spec["link"]])
    modem = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, text=True,
                             start_new_session=True, preexec_fn=ahead_of_the_host)
    line = modem.stdout.readline().strip()
    if spec["link"] == "tcp":
        match = re.fullmatch(r"127\.0\.0\.1:(\d+)", line)
        serial = match and "nullmodem server:127.0.0.1 port:%s transparent:1" % match.group(1)
    else:
        match = re.fullmatch(r"/dev/(pts/\d+)", line)
        serial = match and "directserial realport:%s" % match.group(1)
    if not match:
        dosbox_box.end_group(modem)
        sys.exit("zep-modem did not say where it serves: %r" % line)
    return modem, serial, save


def batch(spec):
    lines = ["@echo off", "STATE > S0.TXT"]
    if spec["typed"]:
        lines.append("echo ready> %s" % dosbox_box.READY)
    command = "ZEP.EXE %s" % spec["switches"] if spec["switches"] else "ZEP.EXE"
    if spec["keys"]:
        command += " < KEYS.TXT"
    for n in range(1, spec["runs"] + 1):
        lines.append("%s > OUT%d.TXT" % (command, n))
        lines += dosbox_box.exit_code_lines("RC%d.TXT" % n)
        lines.append("STATE > S%d.TXT" % n)
    if spec["port_check"]:
        lines.append("PORTCHK > PORT.TXT")
        lines += dosbox_box.exit_code_lines("RCP.TXT")
        lines.append("STATE > SP.TXT")
    return "\r\n".join(lines) + "\r\n"


def simulated(args, spec, scratch):
    """zep-sim's run of the case: standard output, exit code, virtual seconds."""
    command = [args.sim, "--raw", "--dir=" + scratch]
    if spec["fault"]:
        command += ["--fault=" + spec["fault"]]
        if LINK_MODEM[spec["link"]]:
            command += ["--modem=" + LINK_MODEM[spec["link"]]]
    else:
        command += ["--no-modem"]
    keys = spec["sim_keys"] or (spec["keys"].lower() if spec["keys"] else "n")
    command += ["--keys=" + keys]
    switches = spec["sim_switches"] if spec["sim_switches"] is not None else spec["switches"]
    command += switches.split()
    result = subprocess.run(command, capture_output=True, timeout=60)
    output, code = result.stdout, result.returncode
    match = re.search(rb"([0-9.]+) s virtual", result.stderr)
    if not match:
        sys.exit("zep-sim gave no virtual time: %s" % result.stderr.decode(errors="replace"))
    seconds = float(match.group(1))
    if spec["damaged"]:
        # zep-sim's carried payload is whole: the damaged run says the same up to the check,
        # then reports status 30.
        output = output.split(b"Validation sequence passed!")[0] + CORRUPTED
        code = 30
    if spec["sim_output"]:
        output = spec["sim_output"](output)
    return output, code, seconds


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


def read(drive, name, mode="rb"):
    path = os.path.join(drive, name)
    return open(path, mode).read() if os.path.exists(path) else None


def exit_code(drive, name):
    match = re.search(r"exit (\d+)", read(drive, name, "r") or "")
    return int(match.group(1)) if match else None


def run_port(switches, output):
    """The UART address the run opened, or None when it never got that far."""
    if b"Looking for modem" not in output:
        return None
    match = re.search(r"/A=([0-9A-Fa-f]+)", switches, re.I)
    return int(match.group(1), 16) if match else 0x2F8


def check_states(drive, spec, expected_output, virtual):
    """Each STATE print against the one before it: the PC as found, and the tick count
    moved on by about the run's time."""
    faults = []
    names = ["S%d.TXT" % n for n in range(spec["runs"] + 1)] + (["SP.TXT"] if spec["port_check"] else [])
    states = []
    for name in names:
        text = read(drive, name, "r")
        if text is None:
            return faults + ["STATE.COM left no %s" % name]
        states.append(pc_state.parse(text))
    for n in range(1, len(states)):
        what = "run %d" % n if n <= spec["runs"] else "PORTCHK.COM"
        port = run_port(spec["switches"], expected_output) if n <= spec["runs"] else 0x2F8
        keys = bool(spec["typed"])
        for fault in pc_state.differences(states[n - 1], states[n], port, keys):
            faults.append("%s: %s" % (what, fault))
        if n > spec["runs"]:
            continue
        ticks = (pc_state.ticks(states[n]) - pc_state.ticks(states[n - 1])) % 0x1800B0
        seconds = ticks / pc_state.TICKS_PER_SECOND
        longest = virtual * SLOWER + SLOWER_SLACK_S + spec["operator_s"]
        shortest = virtual * FASTER - FASTER_SLACK_S
        if not shortest <= seconds <= longest:
            faults.append("%s: the BIOS tick count moved %d ticks (%.1f s), zep-sim's run "
                          "took %.1f s (%.1f to %.1f s allowed)"
                          % (what, ticks, seconds, virtual, shortest, longest))
    return faults


def check_case(args):
    spec = dict(CASES[args.case])
    if args.link and spec["link"]:
        spec["link"] = args.link
    work = tempfile.mkdtemp(prefix="zep_dosbox_")
    faults = []
    modem = None
    figures = {}
    try:
        drive = os.path.join(work, "c")
        os.mkdir(drive)
        exe = os.path.join(drive, "ZEP.EXE")
        shutil.copyfile(args.exe, exe)
        shutil.copyfile(args.state, os.path.join(drive, "STATE.COM"))
        shutil.copyfile(args.portchk, os.path.join(drive, "PORTCHK.COM"))
        if spec["damaged"]:
            damage(args, exe)
        scratch = os.path.join(work, "sim")
        os.mkdir(scratch)
        if spec["nvx"]:
            shutil.copyfile(args.nvx, os.path.join(drive, "NVX.CFG"))
            shutil.copyfile(args.nvx, os.path.join(scratch, "nvx.cfg"))
        if spec["keys"]:
            with open(os.path.join(drive, "KEYS.TXT"), "w") as f:
                f.write(spec["keys"])
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
            f.write(batch(spec))

        expected, expected_code, virtual = simulated(args, spec, scratch)
        limit = (WALL * virtual * spec["runs"] + WALL_SLACK_S + spec["operator_s"] +
                 (PORT_CHECK_S if spec["port_check"] else 0))

        serial, save = "dummy", None
        if spec["fault"]:
            modem, serial, save = start_modem(args, work, spec)
        conf = dosbox_box.config(drive, "%s irq:%d" % (serial, spec["irq"]), "RUN.BAT")
        seconds, typed = dosbox_box.run(args.dosbox, work, conf, limit, spec["typed"])
        figures["wall"] = seconds
        if seconds is None:
            faults.append("DOSBox still running after %.0f s, what zep-sim's %.1f s virtual "
                          "allow: ended" % (limit, virtual * spec["runs"]))
            return faults, figures
        if not typed:
            faults.append("the keys could not all be typed into DOSBox's window")
        if modem:
            try:
                modem.wait(timeout=10)
            except subprocess.TimeoutExpired:
                faults.append("zep-modem did not end when DOSBox closed the line")

        for n in range(1, spec["runs"] + 1):
            output = read(drive, "OUT%d.TXT" % n)
            if output != expected:
                faults.append("run %d: standard output differs from zep-sim's:\n--- zep-sim\n%s\n"
                              "--- ZEP.EXE\n%s" % (n, expected.decode("cp437"),
                                                   output.decode("cp437") if output is not None
                                                   else "(none)"))
            code = exit_code(drive, "RC%d.TXT" % n)
            if code != expected_code:
                faults.append("run %d: exit code %s, zep-sim's %d" % (n, code, expected_code))
        if spec["port_check"]:
            code = exit_code(drive, "RCP.TXT")
            if code != 0:
                faults.append("PORTCHK.COM: exit code %s:\n%s"
                              % (code, (read(drive, "PORT.TXT", "r") or "(no output)")))
        faults += check_states(drive, spec, expected, virtual)
        if save and spec["runs"] == 1:
            faults += check_received(args, spec, save, expected_code, figures)
        return faults, figures
    finally:
        if modem:
            dosbox_box.end_group(modem)
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


def run_rate(switches):
    match = re.search(r"/B=(\d+)", switches, re.I)
    return int(match.group(1)) if match else 57600


def check_received(args, spec, save, expected_code, figures):
    summary_path = os.path.join(save, "summary.json")
    if not os.path.exists(summary_path):
        return ["zep-modem saved no summary"]
    summary = json.load(open(summary_path))
    figures["after_xoff"] = summary["most_after_xoff"]
    figures["xoff"] = summary["xoff_sent"]
    faults = []
    if spec["link"] == "pty":
        if summary["run_rate"] != run_rate(spec["switches"]):
            faults.append("the modem heard the run at %s bit/s, /B asked for %d"
                          % (summary["run_rate"], run_rate(spec["switches"])))
        if summary["chars_garbled"]:
            faults.append("the modem misread %d characters sent at another speed than it "
                          "listened at" % summary["chars_garbled"])
        if summary["most_after_xoff"] > REAL_PORT_AFTER_XOFF:
            faults.append("the PC sent %d bytes after an XOFF on a real port (at most %d)"
                          % (summary["most_after_xoff"], REAL_PORT_AFTER_XOFF))
    if expected_code == 0:
        for name, hex_path in (("loader", args.loader), ("code", args.code)):
            received = open(os.path.join(save, name + ".bin"), "rb").read()
            if received != raw_stream(hex_path):
                faults.append("the modem received another %s than the carried one" % name)
            if summary[name]["verdict"] != 20:
                faults.append("the modem's %s verdict was %s" % (name, summary[name]["verdict"]))
        lines = [l.strip() for l in open(args.nvx).read().splitlines() if l.strip()]
        wanted = lines if spec["nvx"] else []
        if summary["config_lines"] != wanted:
            faults.append("configuration lines %s, nvx.cfg has %s" % (summary["config_lines"], wanted))
    elif summary["code"]["bytes"] or summary["loader"]["bytes"]:
        faults.append("a failed handshake still sent payload bytes")
    return faults


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--dosbox", "--exe", "--state", "--portchk", "--modem", "--sim",
                 "--elf", "--nm", "--pieces", "--loader", "--code", "--nvx"):
        parser.add_argument(name, required=True)
    parser.add_argument("--link", choices=("pty", "tcp"))
    parser.add_argument("--keep")
    args = parser.parse_args()
    if args.case not in CASES:
        sys.exit("unknown case %s" % args.case)
    faults, figures = check_case(args)
    for fault in faults:
        print("%s: %s" % (args.case, fault))
    measured = ""
    if figures.get("xoff"):
        measured = ", %d XOFF, at most %d bytes after one" % (figures["xoff"], figures["after_xoff"])
    if figures.get("wall") is not None:
        measured = "%.1f s%s" % (figures["wall"], measured)
    if faults:
        if measured:
            print("%s: measured %s" % (args.case, measured))
        return 1
    print("%s: ZEP.EXE in DOSBox ran as zep-sim did, the PC left as found (%s)"
          % (args.case, measured))
    return 0


if __name__ == "__main__":
    sys.exit(main())
