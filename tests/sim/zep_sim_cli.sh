#!/usr/bin/env bash
# zep-sim's command line: its own options, the program's switches after them,
# the program's exit code and output passed through unchanged.
set -uo pipefail
sim=$1
failures=0 passes=0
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
    echo "ok   $name"; passes=$((passes + 1))
}

# refused "what" args...: exit 2 before anything runs, one line on standard error
# naming the help option that explains, nothing on standard output.
refused() {
    local name=$1 see=$2
    shift 2
    "$@" >out.txt 2>err.txt </dev/null
    local got=$? lines
    lines=$(wc -l <err.txt)
    if [ "$got" != 2 ] || [ "$lines" != 1 ] || [ -s out.txt ] || ! grep -q "(see zep-sim $see)\$" err.txt \
        || LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' err.txt; then
        echo "FAIL refused $name: exit $got, $lines lines:"; cat err.txt; head -c 300 out.txt
        failures=$((failures + 1)); return
    fi
    echo "ok   refused $name: $(cat err.txt)"; passes=$((passes + 1))
}

printf '  ERROR(04) Unknown parameter in command line\n' > unknown.txt
check "program switch error passes through" 4 unknown.txt "$sim" /X

printf '  Looking for modem...\n  Waiting for modem to reset...\n  Looking for modem...\n  Modem reports successful download!\n' > quiet.txt
check "quiet download" 0 quiet.txt "$sim" /Q
grep -qx "zep-sim: exit 0; verdicts loader 20, code 20; [0-9.]* s virtual, [0-9.]* s wall" err.txt \
    || { echo "FAIL summary line"; cat err.txt; failures=$((failures + 1)); }

check "verdict 0xE3 is an unexpected byte" 32 - "$sim" --modem=fault=verdict:0xE3:2 /Q
tail -n 1 out.txt | grep -qx "  ERROR(32) Unexpected byte 0xE3 from the modem" \
    || { echo "FAIL unexpected byte line for 0xE3"; failures=$((failures + 1)); }

check "no modem: handshake fails" 15 - "$sim" --no-modem /Q
check "modem on another port than the program's" 15 - "$sim" --port=1 /Q
for port in 1 2 3 4; do
    check "modem on COM $port, the program's port" 0 - "$sim" --port=$port /C=$port /Q
done
check "COM 3 told IRQ 3: its interrupts never reach the program" 15 - "$sim" --port=3 /C=3 /I=3 /Q

refused "unknown option" --help "$sim" --bogus /Q
grep -q "unknown option '--bogus'" err.txt || { echo "FAIL unknown option message"; failures=$((failures + 1)); }
refused "unknown short option" --help "$sim" -q /Q
refused "unknown fault" --list-faults "$sim" --fault=nonsense /Q
refused "bad modem options" --modem-help "$sim" --modem=country=x /Q
refused "modem option with an escape sequence" --modem-help "$sim" $'--modem=country=\e[2J' /Q
refused "bad seed" --help "$sim" --seed=12z /Q
refused "negative seed" --help "$sim" --seed=-1 /Q
refused "seed beyond 64 bits" --help "$sim" --seed=18446744073709551616 /Q
refused "empty trace file" --help "$sim" --trace= /Q
refused "empty seed" --help "$sim" --seed= /Q
refused "value missing" --help "$sim" --dir
refused "flag with a value" --help "$sim" --raw=yes /Q
refused "option given twice" --help "$sim" --seed=1 --seed=2 /Q
refused "port out of range" --help "$sim" --port=5 /Q
refused "port zero" --help "$sim" --port=0 /Q
refused "port and no modem" --help "$sim" --no-modem --port=3 /Q
refused "a key no key types" --help "$sim" $'--keys=y\x01' /Q
refused "a letter outside ASCII" --help "$sim" --keys=$'\xc3\xa9' /Q
refused "control character in an unknown option" --help "$sim" $'--b\x1b[31mogus'
check "help" 0 - "$sim" --help
check "-h is help" 0 - "$sim" -h
grep -q "^usage: zep-sim" out.txt || { echo "FAIL -h prints the usage"; failures=$((failures + 1)); }
check "version" 0 - "$sim" --version
grep -qx "zep-sim [0-9.]*" out.txt || { echo "FAIL version line"; failures=$((failures + 1)); }
check "the space form takes the next argument" 0 - "$sim" --seed 7 --modem echo=0 /Q
printf 'ATZ\n' > here.cfg; mkdir -p spaced; printf 'ATZ\n' > spaced/nvx.cfg
check "--dir PATH" 0 - "$sim" --dir spaced /Q
grep -q "Now running configuration file" out.txt || { echo "FAIL --dir PATH not used"; failures=$((failures + 1)); }
rm -rf spaced here.cfg
"$sim" --help >out.txt
example=$(grep -o -- '--fault=[a-z0-9_]*' out.txt | tail -n 1)
check "the help's fault example runs" 25 - "$sim" "$example" /Q

check "an extended key at the confirmation is passed over" 0 - "$sim" '--keys=Shift-F1,y'
# The question reads with function 07h, which checks for no break: DOS shows no ^C, the 03h
# read is no answer, and the question waits on (for the stuck key, N).
check "Ctrl-C at the confirmation" 1 - "$sim" '--keys=@2s,^C'
if ! grep -q "Download Aborted by User" out.txt || grep -q '\^C' out.txt; then
    echo "FAIL Ctrl-C at the confirmation was not passed over as a key"; failures=$((failures + 1))
fi
refused "a function key DOS never sees" --help "$sim" --keys=F11
refused "an empty key" --help "$sim" '--keys=y,,n'
refused "a pause without a unit" --help "$sim" '--keys=@30,y'
check "declined by the simulated operator" 1 - "$sim" --keys=n
grep -qx "Download Aborted by User" out.txt || { echo "FAIL decline message"; failures=$((failures + 1)); }

echo y | "$sim" >out.txt 2>err.txt
[ $? -eq 0 ] && grep -q "Modem reports successful download" out.txt \
    || { echo "FAIL keys piped into standard input answer the confirmation"; failures=$((failures + 1)); }

printf 'ATZ\n' > nvx.cfg
check "configuration script from the current directory" 0 - "$sim" /Q
grep -q "Now running configuration file" out.txt || { echo "FAIL nvx.cfg not run"; failures=$((failures + 1)); }

# DOS's files: whatever lies where nvx.cfg is looked for, the run ends with
# the program's own outcome, and zep-sim says where DOS looked and why it failed.
mkdir -p d/nvx.cfg upper none zero
check "a directory named nvx.cfg" 0 - "$sim" --dir=d /Q
grep -q "zep-sim: DOS could not open .*/d/nvx.cfg: is a directory (DOS error 5)" err.txt \
    && tail -n 1 out.txt | grep -q "successful download" \
    || { echo "FAIL directory nvx.cfg reported"; cat err.txt; failures=$((failures + 1)); }
ln -s /dev/zero zero/nvx.cfg
check "nvx.cfg a link to /dev/zero" 0 - "$sim" --dir=zero /Q
grep -q "zero/nvx.cfg: not a regular file" err.txt || { echo "FAIL /dev/zero link reported"; failures=$((failures + 1)); }
printf 'ATZ\n' > upper/NVX.CFG
check "NVX.CFG in upper case" 0 - "$sim" --dir=upper /Q
grep -q "Now running configuration file" out.txt || { echo "FAIL NVX.CFG not run"; failures=$((failures + 1)); }
check "no configuration file" 0 - "$sim" --dir=none /Q
grep -qx "zep-sim: DOS found no file nvx.cfg in $(cd none && pwd -P)" err.txt \
    || { echo "FAIL the directory looked in is named"; cat err.txt; failures=$((failures + 1)); }
refused "--dir that does not exist" --help "$sim" --dir=nowhere /Q
refused "--dir that is a file" --help "$sim" --dir=upper/NVX.CFG /Q
rm -rf d upper none zero

# Standard output lost: a run keeps the program's exit code and says what it missed; only
# zep-sim's own printing (help, lists) has an exit code for it.
expect_lost_output() { # name code said command...: the exit code and what stderr says
    local name=$1 want=$2 said=$3 got
    shift 3
    "$@" 2>err.txt </dev/null
    got=$?
    if [ $got != "$want" ] || ! grep -q "^zep-sim: standard output could not be written: $said" err.txt; then
        echo "FAIL $name: exit $got, want $want"; cat err.txt; failures=$((failures + 1)); return
    fi
    echo "ok   $name"; passes=$((passes + 1))
}
ended_with() { echo "[^;]*; the program ended with exit code $1"; }
expect_lost_output "download to a full disk" 0 \
    "No space left on device; the program ended with exit code 0: success: both images sent whole" \
    sh -c '"$0" /Q >/dev/full' "$sim"
expect_lost_output "download to a closed standard output" 0 "$(ended_with 0)" \
    sh -c '"$0" /Q >&-' "$sim"
expect_lost_output "failed download to a full disk" 25 "$(ended_with 25): the modem reports a bad CRC" \
    sh -c '"$0" --fault=code_verdict_25 /Q >/dev/full' "$sim"
expect_lost_output "unexpected byte to a full disk" 32 \
    "$(ended_with 32): an unexpected byte from the modem, 0x46" \
    sh -c '"$0" --modem=fault=verdict:70:2 /Q >/dev/full' "$sim"
expect_lost_output "help to a full disk" 74 "No space" sh -c '"$0" --help >/dev/full' "$sim"
expect_lost_output "fault list to a closed standard output" 74 "" \
    sh -c '"$0" --list-faults >&-' "$sim"

# The summary fits 80 columns, and the replay line runs the same run again.
for run in "--fault=code_verdict_e3 --seed=18446744073709551615 /Q" "--no-modem --keys=y" \
    "--modem=fault=xoff_stuck:100000:2 --port=3 /C=3 /Q" "--keys=y"; do
    # shellcheck disable=SC2086
    "$sim" $run >first.txt 2>err.txt </dev/null
    first=$?
    summary=$(grep "^zep-sim: exit " err.txt)
    replay=$(sed -n 's/^zep-sim: replay: zep-sim //p' err.txt)
    if [ "${#summary}" -gt 80 ] || [ -z "$replay" ]; then
        echo "FAIL summary of $run: '$summary' (${#summary} columns), replay '$replay'"
        failures=$((failures + 1)); continue
    fi
    eval "\"\$sim\" $replay" >again.txt 2>/dev/null </dev/null
    again=$?
    if [ $again != $first ] || ! cmp -s first.txt again.txt; then
        echo "FAIL replay of $run: exit $again, want $first"; failures=$((failures + 1)); continue
    fi
    echo "ok   summary and replay of $run: $replay"; passes=$((passes + 1))
done

# Time spent waiting for the operator is not counted as the run's wall time. The key comes
# 3 s after the start: counted, the wait would make the wall time nearly that. The run's own
# time (0.3 s under the sanitizers) stays well below 2 s even on a busy host.
(sleep 3; echo y) | "$sim" >out.txt 2>err.txt
wall=$(sed -n 's/^zep-sim: exit 0; .* s virtual, \([0-9.]*\) s wall$/\1/p' err.txt)
if [ -n "$wall" ] && awk -v w="$wall" 'BEGIN { exit !(w < 2) }'; then
    echo "ok   operator's time left out of the wall time ($wall s)"; passes=$((passes + 1))
else
    echo "FAIL operator's time in the wall time: $(cat err.txt)"; failures=$((failures + 1))
fi

"$sim" --raw /X > raw.bin 2>/dev/null
printf '  ERROR(04) Unknown parameter in command line\r\n' | cmp -s - raw.bin \
    || { echo "FAIL --raw keeps CR LF"; failures=$((failures + 1)); }

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
