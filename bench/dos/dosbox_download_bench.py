#!/usr/bin/python3
"""A whole download by ZEP.EXE in DOSBox against its lower bound.

  bench/dos/dosbox_download_bench.py [BUILD_DIR]     (default build/release)

Runs download_bench for the lower bound of a quiet download at 57,600 bit/s
(a modem with instant flash writes, no configuration file), then in DOSBox
the same download against zep-modem and a /? run. The download's time is the
difference of the two DOSBox runs, so DOSBox's own start and end fall out.
Both runs are checked as the dosbox tests check them.
"""
import argparse
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "tests", "dos"))
import dosbox_run  # noqa: E402


def lower_bound(build):
    out = subprocess.run([os.path.join(build, "bench/download/download_bench")], check=True,
                         capture_output=True, text=True).stdout
    match = re.search(r"download\s+57600 bit/s: .*lower bound ([0-9.]+) s", out)
    if not match:
        sys.exit("download_bench printed no lower bound for 57600 bit/s")
    return float(match.group(1))


def timed(build, case):
    pieces = "59950,60005,60005,60005,60005,24091"
    args = argparse.Namespace(
        case=case, dosbox="dosbox", exe=os.path.join(build, "machine/dos/ZEP.EXE"),
        state=os.path.join(build, "tests/dos/programs/STATE.COM"),
        portchk=os.path.join(build, "tests/dos/programs/PORTCHK.COM"),
        modem=os.path.join(build, "machine/linux/zep-modem"),
        sim=os.path.join(build, "machine/sim/zep-sim"),
        elf=os.path.join(build, "machine/dos/zep_exe.elf"), nm="nm", pieces=pieces,
        loader=os.path.join(root, "src/payload/loader.hex"),
        code=os.path.join(root, "src/payload/code.hex"),
        nvx=os.path.join(root, "examples/nvx.cfg"), link=None, keep=None)
    faults, figures = dosbox_run.check_case(args)
    if faults:
        sys.exit("\n".join(faults))
    return figures["wall"]


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        print(__doc__.strip())
        return 0 if sys.argv[1:] in (["-h"], ["--help"]) else 2
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release"))
    bound = lower_bound(build)
    baseline = timed(build, "help")
    whole = timed(build, "quiet_download_57600")
    download = whole - baseline
    print("DOSBox run with /?: %.2f s (DOSBox's start and end)" % baseline)
    print("DOSBox run with a whole quiet download: %.2f s" % whole)
    print("download 57600 bit/s in DOSBox: %.2f s, lower bound %.3f s, ratio %.4f"
          % (download, bound, download / bound))
    return 0


if __name__ == "__main__":
    sys.exit(main())
