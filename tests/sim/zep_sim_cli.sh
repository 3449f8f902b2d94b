#!/usr/bin/env bash
# zep-sim's command line: its own options, the program's switches after them,
# the program's exit code and output passed through unchanged.
set -uo pipefail
sim=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

check() { # name expected-exit expected-stdout-file-or-'-' command...
    local name=$1 want_exit=$2 want_out=$3
    shift 3
    "$@" >out.txt 2>err.txt </dev/null
    local got=$?
    if [ "$got" != "$want_exit" ]; then
        echo "FAIL $name: exit $got, want $want_exit"; cat err.txt; failures=$((failures + 1)); return
    fi
    if [ "$want_out" != "-" ] && ! diff -u "$want_out" out.txt; then
        echo "FAIL $name: output differs"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

printf '  ERROR(04) Unknown parameter in command line\n' > unknown.txt
check "program switch error passes through" 4 unknown.txt "$sim" /X

printf '  Looking for modem...\n  Waiting for modem to reset...\n  Looking for modem...\n  Modem reports successful download!\n' > quiet.txt
check "quiet download" 0 quiet.txt "$sim" /Q
grep -q "modem verdicts: loader 20, code 20" err.txt || { echo "FAIL summary line"; failures=$((failures + 1)); }

check "verdict 0xE3 gives exit code 227" 227 - "$sim" --modem=fault=verdict:0xE3:2 /Q
tail -n 2 out.txt | head -n 1 | grep -qx "  ERROR(31) Unknown message encountered" \
    || { echo "FAIL fallback line for -29"; failures=$((failures + 1)); }

check "no modem: handshake fails" 15 - "$sim" --no-modem /Q
check "modem on another port than the program's" 15 - "$sim" --port=1 /Q
check "modem on the program's port" 0 - "$sim" --port=1 /C=1 /Q

check "unknown option" 2 - "$sim" --bogus /Q
grep -q "unknown option '--bogus'" err.txt || { echo "FAIL unknown option message"; failures=$((failures + 1)); }
check "unknown fault" 2 - "$sim" --fault=nonsense /Q
check "bad modem options" 2 - "$sim" --modem=country=x /Q
check "bad seed" 2 - "$sim" --seed=12z /Q
check "help" 0 - "$sim" --help
example=$(grep -o -- '--fault=[a-z0-9_]*' out.txt | tail -n 1)
check "the help's fault example runs" 25 - "$sim" "$example" /Q

check "declined by the simulated operator" 1 - "$sim" --keys=n
grep -qx "Download Aborted by User" out.txt || { echo "FAIL decline message"; failures=$((failures + 1)); }

echo y | "$sim" >out.txt 2>err.txt
[ $? -eq 0 ] && grep -q "Modem reports successful download" out.txt \
    || { echo "FAIL keys piped into standard input answer the confirmation"; failures=$((failures + 1)); }

printf 'ATZ\n' > nvx.cfg
check "configuration script from the current directory" 0 - "$sim" /Q
grep -q "Now running configuration file" out.txt || { echo "FAIL nvx.cfg not run"; failures=$((failures + 1)); }

"$sim" --raw /X > raw.bin 2>/dev/null
printf '  ERROR(04) Unknown parameter in command line\r\n' | cmp -s - raw.bin \
    || { echo "FAIL --raw keeps CR LF"; failures=$((failures + 1)); }

echo "$((18 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
