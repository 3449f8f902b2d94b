#!/usr/bin/env bash
# cpu_check_is_8086.sh OBJDUMP ELF: the entry code up to the processor's verdict
# (dos_entry to start_386, its message aside) holds only 8086 instructions, so
# that an 8086, 8088 or 80286 can run it and print why it stops.
set -euo pipefail
objdump=$1 elf=$2
address() { nm "$elf" | awk -v name="$1" '$3 == name {print "0x" $1}'; }
start=$(address dos_entry) message=$(address cpu_message) end=$(address start_386)
[ -n "$start" ] && [ -n "$message" ] && [ -n "$end" ] || { echo "entry symbols missing"; exit 1; }
code=$("$objdump" -d -m i8086 --start-address="$start" --stop-address="$message" "$elf" |
       awk -F'\t' 'NF >= 3 {print $2 "\t" $3}')
[ -n "$code" ] || { echo "no entry code disassembled"; exit 1; }
# Bytes after the message must be start_386 at once: nothing else hides there.
[ "$(( end - message ))" -eq 31 ] || { echo "something besides the message before start_386"; exit 1; }
# 0x66/0x67 prefixes and 0x0F opcodes are 80386 (or 80286) encodings; the rest
# are the 80186's additions: push immediate, pusha/popa, enter/leave, bound,
# ins/outs, imul immediate, shifts by an immediate count.
bad=$(grep -E '^(66|67|0f) |^(68|6a|60|61|c8|c9|62|6c|6d|6e|6f|69|6b|c0|c1) ' <<<"$code" || true)
if [ -n "$bad" ]; then
    echo "instructions an 8086 does not have in the processor check:"
    echo "$bad"
    exit 1
fi
echo "the processor check is 8086 code ($(wc -l <<<"$code") instructions)"
