#!/usr/bin/env bash
# zep-sim.exe under Wine against the Linux zep-sim of the same source: for each run, the same
# exit code, the same standard output byte for byte, and the same standard error once the
# wall time and the drive letter Wine gives the root are set aside.
set -uo pipefail
linux_sim=$1
. "$ZEP_WINE_ENV"
wine_needs zep-sim.exe
windows_sim=$ZEP_WINDOWS_TREE/zep-sim.exe
here=$(cd "$(dirname "$0")" && pwd)
failures=0 passes=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir modem-dir && cp "$here/../../examples/nvx.cfg" modem-dir/
# nvx.cfg as DOS may find it: spelled in another case, a directory, a FIFO with no writer.
mkdir mixed-case && cp "$here/../../examples/nvx.cfg" mixed-case/NvX.CfG
mkdir -p is-a-directory/nvx.cfg fifo && mkfifo fifo/nvx.cfg

normalised() { # the summary's wall time and Wine's Z: drive set aside
    sed -e 's/[0-9.]* s wall/WALL s wall/' -e 's#Z:/#/#g' "$1"
}

# same NAME STDIN ARGS...: both programs run with ARGS, STDIN (a file, or - for a pipe
# that gives "y" and a newline) as standard input.
same() {
    local name=$1 input=$2
    shift 2
    if [ "$input" = - ]; then
        printf 'y\n' | "$linux_sim" "$@" >linux.out 2>linux.err
        local linux_exit=$?
        printf 'y\n' | wine_run 120 "$windows_sim" "$@" >windows.out 2>windows.err
        local windows_exit=$?
    else
        "$linux_sim" "$@" <"$input" >linux.out 2>linux.err
        local linux_exit=$?
        wine_run 120 "$windows_sim" "$@" <"$input" >windows.out 2>windows.err
        local windows_exit=$?
    fi
    local why=""
    [ "$linux_exit" = "$windows_exit" ] || why="exit $windows_exit, Linux $linux_exit"
    cmp -s linux.out windows.out || why="$why; standard output differs"
    diff -u <(normalised linux.err) <(normalised windows.err) >err.diff || why="$why; standard error differs"
    if [ -n "$why" ]; then
        echo "FAIL $name: ${why#; }"
        diff -u linux.out windows.out | head -20
        head -20 err.diff
        failures=$((failures + 1))
        return
    fi
    echo "ok   $name (exit $linux_exit)"
    passes=$((passes + 1))
}

# What zep-sim says of itself: the help with its exit-code table, the catalogue.
same "help and exit codes" /dev/null --help
same "version" /dev/null --version
same "fault catalogue" /dev/null --list-faults
same "modem options" /dev/null --modem-help
same "malformed option refused" /dev/null --bogus /Q

# Downloads and the ways they fail, each with its own exit code.
same "quiet download" /dev/null /Q
same "quiet download at 115,200 bit/s" /dev/null /Q /B=115200
same "another interleaving" /dev/null --seed=7 /Q
same "download with the milestones" /dev/null --log /Q
same "final screen" /dev/null --screen-attributes /Q
same "bad CRC reported" /dev/null --fault=code_verdict_25 /Q
same "unexpected verdict byte" /dev/null --modem=fault=verdict:0xE3:2 /Q
same "no modem on the line" /dev/null --no-modem /Q
same "unknown program switch" /dev/null /X
same "identification only" /dev/null --identify /Q
same "identification only, none sent" /dev/null --identify --fault=no_ident /Q
same "nvx.cfg read from --dir" /dev/null --dir=modem-dir /Q
same "no such --dir" /dev/null --dir=no-such-dir /Q
same "nvx.cfg found whatever its case" /dev/null --dir=mixed-case /Q
same "nvx.cfg a directory" /dev/null --dir=is-a-directory /Q
same "nvx.cfg a FIFO" /dev/null --dir=fifo /Q

# The program's question answered from standard input: a pipe, then none (end of file).
same "answer from a pipe" - 
same "no answer: end of input" /dev/null
same "answer from the command line" /dev/null --keys=y

# The run's report: the same document but for the clock's times; written over one already
# there, as the second run does.
"$linux_sim" --report=linux.json /Q </dev/null >/dev/null 2>&1
echo "an older report" >windows.json
wine_run 120 "$windows_sim" --report=windows.json /Q </dev/null >/dev/null 2>windows.err
untimed() { sed -E 's/"(started|ended)": *"[^"]*"/"\1": TIME/g' "$1"; }
if [ -s linux.json ] && diff -u <(untimed linux.json) <(untimed windows.json) >report.diff; then
    echo "ok   report"; passes=$((passes + 1))
else
    echo "FAIL report differs from Linux's"; head -20 report.diff; cat windows.err; failures=$((failures + 1))
fi

# The run's timeline, drawn from the same story: the same picture.
"$linux_sim" --timeline=linux.svg /Q </dev/null >/dev/null 2>&1
wine_run 120 "$windows_sim" --timeline=windows.svg /Q </dev/null >/dev/null 2>windows.err
if [ -s linux.svg ] && cmp -s linux.svg windows.svg; then
    echo "ok   timeline"; passes=$((passes + 1))
else
    echo "FAIL timeline differs from Linux's"; cat windows.err; failures=$((failures + 1))
fi

# Standard output lost: the same exit code and the same account of it on standard error.
"$linux_sim" /Q >/dev/full 2>linux.err </dev/null
linux_exit=$?
wine_run 120 "$windows_sim" /Q >/dev/full 2>windows.err </dev/null
windows_exit=$?
if [ "$linux_exit" = "$windows_exit" ] && diff -u <(normalised linux.err) <(normalised windows.err); then
    echo "ok   lost output (exit $linux_exit)"; passes=$((passes + 1))
else
    echo "FAIL lost output: exit $windows_exit, Linux $linux_exit"; failures=$((failures + 1))
fi

# Real time on the host's clock: the machine's time may never run ahead of the wall's.
wine_run 120 "$windows_sim" --realtime --no-modem /Q </dev/null >windows.out 2>windows.err
windows_exit=$?
summary=$(grep '^zep-sim: exit' windows.err)
virtual=$(sed -n 's/.* \([0-9.]*\) s virtual.*/\1/p' <<<"$summary")
wall=$(sed -n 's/.* \([0-9.]*\) s wall.*/\1/p' <<<"$summary")
if [ "$windows_exit" = 15 ] && [ -n "$virtual" ] && awk -v v="$virtual" -v w="$wall" 'BEGIN { exit !(v > 5 && w >= v * 0.99) }'; then
    echo "ok   real time: $virtual s virtual in $wall s wall"; passes=$((passes + 1))
else
    echo "FAIL real time: exit $windows_exit; $summary"; cat windows.err; failures=$((failures + 1))
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
