#!/usr/bin/python3
"""Checks the carried payload against tools from outside the project.

  crc        expected_crc in the generated source equals crcmod's CRC-16/MCRF4XX
             of the raw CodeImage, and the generated arrays hold the raw records.
  load       objcopy (and srec_cat, if given) load a HEX file to the same bytes as
             this script's own reading and as hex_to_source --dump-binary.
  regenerate payload_gen remakes the committed HEX files byte for byte.
  reject     hex_to_source stops on a damaged record, naming file and line.
"""
import argparse
import binascii
import filecmp
import os
import re
import subprocess
import sys
import tempfile

import crcmod


def raw_records(path):
    """The file's records in raw byte form, one bytes object per record."""
    with open(path) as text:
        return [binascii.unhexlify(line.strip()[1:]) for line in text if line.strip()]


def loaded_bytes(path):
    """(lowest address, memory image) of the data records, segment * 16 + address."""
    memory = {}
    base = 0
    for record in raw_records(path):
        count, address, kind = record[0], record[1] << 8 | record[2], record[3]
        data = record[4:4 + count]
        if kind == 0x02:
            base = (data[0] << 8 | data[1]) * 16
        elif kind == 0x00:
            for i, value in enumerate(data):
                memory[base + address + i] = value
    lowest, highest = min(memory), max(memory)
    return lowest, bytes(memory.get(a, 0) for a in range(lowest, highest + 1))


def generated_array(source, name):
    match = re.search(name + r"\[\d+\] = \{(.*?)\};", source, re.S)
    if not match:
        sys.exit("no array %s in the generated source" % name)
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9A-F]{2})", match.group(1)))


def check_crc(args):
    with open(args.generated) as f:
        source = f.read()
    code = b"".join(raw_records(args.code))
    loader = b"".join(raw_records(args.loader))
    crc = crcmod.mkCrcFun(0x11021, rev=True, initCrc=0xFFFF, xorOut=0)
    match = re.search(r"expected_crc = 0x([0-9A-F]{4});", source)
    failures = []
    if not match:
        failures.append("no expected_crc in the generated source")
    elif int(match.group(1), 16) != crc(code):
        failures.append("expected_crc 0x%s, crcmod says 0x%04X" % (match.group(1), crc(code)))
    pieces = b"".join(generated_array(source, "code_image_piece_%d" % n) for n in range(1, 7))
    if pieces != code:
        failures.append("the generated pieces are not the raw CodeImage")
    if generated_array(source, "LoaderImage") != loader:
        failures.append("the generated LoaderImage is not the raw loader")
    return failures


def check_load(args):
    lowest, expected = loaded_bytes(args.hex)
    failures = []
    commands = {
        "objcopy": lambda out: [args.objcopy, "-I", "ihex", "-O", "binary", args.hex, out],
        "hex_to_source": lambda out: [args.converter, "--dump-binary", args.hex, out],
    }
    if args.srec_cat:
        # srec_cat writes from address 0 unless moved down to the lowest byte.
        commands["srec_cat"] = lambda out: [args.srec_cat, args.hex, "-Intel", "-offset",
                                            "-%d" % lowest, "-o", out, "-Binary"]
    with tempfile.TemporaryDirectory() as work:
        for tool, command in commands.items():
            out = os.path.join(work, tool + ".bin")
            subprocess.run(command(out), check=True)
            with open(out, "rb") as f:
                if f.read() != expected:
                    failures.append("%s loads %s differently" % (tool, args.hex))
    return failures


def check_regenerate(args):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([args.generator, work], check=True)
        for committed in args.committed:
            remade = os.path.join(work, os.path.basename(committed))
            if not filecmp.cmp(committed, remade, shallow=False):
                failures.append("payload_gen no longer writes %s" % committed)
    return failures


def check_reject(args):
    """Damages one record of the HEX file: the build step must fail and say where."""
    with open(args.hex) as f:
        lines = f.read().splitlines()
    damaged_line = len(lines) // 2
    last = lines[damaged_line - 1][-1]
    lines[damaged_line - 1] = lines[damaged_line - 1][:-1] + ("0" if last != "0" else "1")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        bad = os.path.join(work, "damaged.hex")
        with open(bad, "w") as f:
            f.write("\n".join(lines) + "\n")
        result = subprocess.run(
            [args.converter, "--loader", bad, "--code", bad, "--pieces", "1",
             "--output", os.path.join(work, "out.cpp")],
            capture_output=True, text=True)
        expected = "%s:%d: bad checksum" % (bad, damaged_line)
        if result.returncode == 0:
            failures.append("hex_to_source accepted a bad checksum")
        if not result.stderr.startswith(expected):
            failures.append("expected '%s...', got '%s'" % (expected, result.stderr.strip()))
        if os.path.exists(os.path.join(work, "out.cpp")):
            failures.append("hex_to_source wrote a source from a bad file")
    return failures


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    crc = commands.add_parser("crc")
    crc.add_argument("--loader", required=True)
    crc.add_argument("--code", required=True)
    crc.add_argument("--generated", required=True)
    load = commands.add_parser("load")
    load.add_argument("--hex", required=True)
    load.add_argument("--objcopy", required=True)
    load.add_argument("--converter", required=True)
    load.add_argument("--srec-cat")
    regenerate = commands.add_parser("regenerate")
    regenerate.add_argument("--generator", required=True)
    regenerate.add_argument("--committed", nargs="+", required=True)
    reject = commands.add_parser("reject")
    reject.add_argument("--hex", required=True)
    reject.add_argument("--converter", required=True)
    args = parser.parse_args()
    check = {"crc": check_crc, "load": check_load, "regenerate": check_regenerate,
             "reject": check_reject}[args.command]
    failures = check(args)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("check_payload %s: ok" % args.command)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
