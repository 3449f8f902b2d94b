#!/usr/bin/python3
"""ZEP.EXE's layout, read back from the file and the linker's symbols.

  exe_layout.py check  --exe ZEP.EXE --elf zep_exe.elf --nm llvm-nm --loader L.hex --code C.hex
      the MZ header describes the file (size, no relocations, CS = SS at the near
      segment, SP at its stack top, allocation for BSS and stacks), the near segment
      stays under 64 KB with room, and every payload piece lies whole in its own
      paragraph-aligned block, in table order, holding exactly the carried stream.
  exe_layout.py figures ...  the same, then the sizes, one per line.
  exe_layout.py offset ... --piece N --byte K
      prints the file offset of byte K of code piece N, for tests that damage it.
"""
import argparse
import binascii
import struct
import subprocess
import sys

HEADER_SIZE = 0x20
NEAR_LIMIT = 0x10000
NEAR_ROOM = 0x1000


def raw_stream(path):
    with open(path) as text:
        return b"".join(binascii.unhexlify(line.strip()[1:]) for line in text if line.strip())


def symbols(nm, elf):
    table = {}
    out = subprocess.run([nm, "--defined-only", elf], check=True, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3:
            table[fields[2]] = int(fields[0], 16)
    return table


def piece_symbol(table, number):
    names = [name for name in table if name.endswith("code_image_piece_%d" % number)]
    if len(names) != 1:
        sys.exit("exe_layout: no single symbol for code piece %d: %s" % (number, names))
    return table[names[0]]


class Layout:
    def __init__(self, args):
        with open(args.exe, "rb") as f:
            self.exe = f.read()
        self.sym = symbols(args.nm, args.elf)
        self.code = raw_stream(args.code)
        self.loader = raw_stream(args.loader)
        self.lengths = [int(n) for n in args.pieces.split(",")]
        (self.magic, self.last_page, self.pages, self.relocations, self.header_paragraphs,
         self.min_alloc, self.max_alloc, self.ss, self.sp, _, self.ip, self.cs,
         _, _) = struct.unpack_from("<14H", self.exe, 0)
        self.far_base = self.sym["far_blocks_base"]
        self.near_file = HEADER_SIZE + self.cs * 16  # file offset of near offset 0

    def piece_offset(self, number):
        return HEADER_SIZE + piece_symbol(self.sym, number) - self.far_base

    def check(self):
        faults = []

        def expect(condition, text):
            if not condition:
                faults.append(text)

        size = len(self.exe)
        expect(self.magic == 0x5A4D, "no MZ signature")
        expect(self.pages == (size + 511) // 512 and self.last_page == size % 512,
               "header gives another file size than %d" % size)
        expect(self.relocations == 0, "relocations present")
        expect(self.header_paragraphs * 16 == HEADER_SIZE, "header is not 2 paragraphs")
        expect(self.cs == self.ss, "CS and SS differ: code, data and stack share one segment")
        expect(self.ip == self.sym["dos_entry"], "IP is not the entry code")
        expect(self.sp == self.sym["dos_stack_top"], "SP is not the stack top")
        near_end = self.sym["near_end"]
        expect(near_end <= NEAR_LIMIT - NEAR_ROOM, "near segment %d bytes: no room left" % near_end)
        in_file = size - self.near_file
        expect(self.min_alloc == self.max_alloc and
               self.min_alloc * 16 >= near_end - in_file,
               "allocation does not cover BSS and stacks")
        expect(self.sym["__bss_end"] == near_end and self.sym["isr_stack_top"] < self.sp,
               "stacks are not at the near segment's end")

        position = 0
        end_of_previous = HEADER_SIZE
        for number in range(1, 7):
            offset = self.piece_offset(number)
            expect((offset - HEADER_SIZE) % 16 == 0, "piece %d not paragraph-aligned" % number)
            expect(offset >= end_of_previous, "piece %d overlaps the one before" % number)
            expect(offset < self.near_file, "piece %d inside the near segment" % number)
            length = self.piece_length(number)
            expect(self.exe[offset:offset + length] == self.code[position:position + length],
                   "piece %d holds other bytes than the stream" % number)
            position += length
            end_of_previous = offset + length
        expect(position == len(self.code), "pieces hold %d of %d bytes" % (position, len(self.code)))
        loader = self.near_file + self.sym["LoaderImage"]
        expect(self.exe[loader:loader + len(self.loader)] == self.loader,
               "LoaderImage holds other bytes than loader.hex")
        expect(self.sym["LoaderImage"] % 16 == 0, "LoaderImage not in a block of its own")
        return faults

    def piece_length(self, number):
        return self.lengths[number - 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["check", "figures", "offset"])
    for name in ("--exe", "--elf", "--nm", "--loader", "--code", "--pieces"):
        parser.add_argument(name, required=True)
    parser.add_argument("--piece", type=int)
    parser.add_argument("--byte", type=int)
    args = parser.parse_args()
    layout = Layout(args)
    if args.what == "offset":
        print(layout.piece_offset(args.piece) + args.byte)
        return 0
    faults = layout.check()
    for fault in faults:
        print("ZEP.EXE: " + fault)
    if faults:
        return 1
    if args.what == "figures":
        near_end = layout.sym["near_end"]
        blocks = [layout.piece_length(n) for n in range(1, 7)]
        print("ZEP.EXE: %d bytes" % len(layout.exe))
        print("near segment: %d bytes of 65536 (code %d, LoaderImage %d, other data and BSS %d, "
              "stacks %d)" % (near_end, layout.sym["__text_end"], len(layout.loader),
                              near_end - layout.sym["__text_end"] - len(layout.loader) -
                              (layout.sp - layout.sym["__stacks_start"]),
                              layout.sp - layout.sym["__stacks_start"]))
        print("payload blocks: %s bytes, %d paragraphs in all" %
              (", ".join(str(b) for b in blocks), sum((b + 15) // 16 for b in blocks)))
    else:
        print("ZEP.EXE is laid out as it should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
