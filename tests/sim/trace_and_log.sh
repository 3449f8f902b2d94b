#!/usr/bin/env bash
# zep-sim's --trace and --log: the trace opened before the run, streamed as the
# run goes, bounded in memory, its write errors reported.
set -uo pipefail
sim=$(realpath "$1")
build=${2:-plain} # a sanitized build's memory says nothing about the program's
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$sim" --trace=missing/dir/t.txt /Q >out.txt 2>err.txt
[ $? -eq 2 ] || fail "a trace path that cannot be written is a usage error"
[ -s out.txt ] && fail "nothing runs when the trace cannot be made"
grep -q "missing/dir/t.txt: No such file or directory" err.txt || fail "the reason is told"

"$sim" --trace=/dev/full /Q >out.txt 2>err.txt
[ $? -eq 0 ] || fail "a trace write error keeps the program's exit code"
grep -q "/dev/full failed: No space left on device" err.txt || fail "the write error is told"

# A run killed half way leaves its trace so far: the trace is on disk while the run goes.
"$sim" --trace=killed.txt /Q >killed_out.txt 2>/dev/null &
pid=$!
for _ in $(seq 500); do
    grep -q "vector 09 set" killed.txt 2>/dev/null && break
    sleep 0.01
done
if grep -q "successful download" killed_out.txt; then
    fail "the trace appeared only when the run had ended"
else
    { kill -KILL $pid && wait $pid; } 2>/dev/null
    grep -q "vector 09 set" killed.txt || fail "a killed run leaves its trace"
fi
wait $pid 2>/dev/null

if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" -o rss.txt "$sim" --trace=full.txt /Q >/dev/null 2>&1 \
        || fail "a download under --trace succeeds"
    rss=$(tail -n 1 rss.txt)
    [ "$build" = sanitized ] || [ "$rss" -lt 20480 ] || fail "a download under --trace took $rss KB (limit 20 MB)"
    lines=$(wc -l <full.txt)
    [ "$lines" -gt 500000 ] || fail "the full trace has $lines lines"
else
    fail "/usr/bin/time is missing (scripts/setup.sh installs it)"
fi

"$sim" --log --fault=code_verdict_25 /Q >out.txt 2>log.txt
[ $? -eq 25 ] || fail "a failed download under --log keeps its exit code"
grep -q "^\[ *[0-9.]*\] code verdict 25$" log.txt || fail "--log tells the code verdict"
grep -q "Looking for modem" log.txt && fail "--log leaves standard output alone"

echo "$failures failed"
[ $failures -eq 0 ]
