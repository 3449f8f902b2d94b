#!/usr/bin/env bash
# zep-sim's standard output where it is not a terminal: each line as it finally
# stands, control bytes shown, or raw; and --screen as UTF-8 text.
set -uo pipefail
sim=$(realpath "$1")
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'ATZ\nAT\033[2J\a\n' > nvx.cfg

"$sim" --keys=y >out.txt 2>err.txt </dev/null || fail "a download with keys"
bar=$(printf '  '; for _ in $(seq 50); do printf '\xe2\x96\x88'; done)
[ "$(grep -c '' out.txt)" -gt 20 ] || fail "the whole output is there"
grep -qx -- "$bar" out.txt || fail "one bar of 50 blocks, as it finally stands"
grep -q $'\r\|\b' out.txt && fail "no carriage return or backspace in the lines"
grep -qx "ATZ" out.txt || fail "the echoed command as it stands (no ATZ\\r\\r)"
grep -q $'\033\|\a' out.txt && fail "a control byte from the modem passed through"
grep -qxF 'AT^[[2J^G' out.txt || fail "the modem's control bytes shown as ^["

"$sim" --keys=y --raw >raw.bin 2>/dev/null </dev/null
grep -q $'ATZ\r\r' raw.bin || fail "--raw keeps DOS's bytes as written"
grep -qa $'\xb0\xb0\xb0' raw.bin || fail "--raw keeps code page 437"

"$sim" --keys=y --screen >/dev/null 2>screen.txt </dev/null
grep -q "(Y/N) : Y" screen.txt || fail "--screen shows the typed letter"
grep -q "Modem reports successful download" screen.txt || fail "--screen shows the last line"
grep -q "attributes" screen.txt && fail "--screen alone shows no attributes"
grep -q "AT←\[2J" screen.txt || fail "--screen shows the PC's glyph for ESC"

"$sim" --screen-attributes /NVX >/dev/null 2>screen.txt </dev/null
grep -q "background (high), foreground (low)" screen.txt || fail "the attributes come with a legend"
grep -qE '^([0-9A-F]{2}){80}$' screen.txt || fail "an attribute row of 80 cells"

echo "$failures failed"
[ $failures -eq 0 ]
