#!/usr/bin/env bash
# fuzz/run.sh [seconds] [target...] | fuzz/run.sh --replay [target...]
# Builds the libFuzzer targets (scripts/build.sh fuzz: clang++ with the address
# and undefined-behaviour sanitizers, apart from the main build), replays each
# target's committed corpus (fuzz/<target>/corpus) as a regression test, then
# fuzzes each target for the given seconds (default 60; --replay: none).
# The growing corpora and any crash input stay in build/fuzz/work/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
if [ "${1:-}" = "--replay" ]; then
    seconds=0
    shift
elif [ $# -gt 0 ]; then
    seconds=$1
    shift
fi
case "$seconds" in
    ''|*[!0-9]*) echo "fuzz/run.sh: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for folder in "$root"/fuzz/*/; do targets+=("$(basename "$folder")"); done
fi
for target in "${targets[@]}"; do
    if [ ! -f "$root/fuzz/$target/${target}_fuzz.cpp" ]; then
        echo "fuzz/run.sh: no fuzz target '$target'" >&2
        exit 2
    fi
done

"$root/scripts/build.sh" fuzz >/dev/null
bin="$root/build/fuzz/fuzz"
work="$root/build/fuzz/work"
mkdir -p "$work"

# The line and the modem's records come as long streams: a whole download's script.
max_len() {
    case "$1" in
        line_stream|modem_records) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

for target in "${targets[@]}"; do
    committed="$root/fuzz/$target/corpus"
    echo "fuzz: $target: replaying $(ls "$committed" | wc -l) committed inputs" >&2
    "$bin/${target}_fuzz" -runs=1 "$committed"/* >"$work/$target.replay.log" 2>&1 || {
        cat "$work/$target.replay.log" >&2
        echo "fuzz: $target: a committed input fails" >&2
        exit 1
    }
    if [ "$seconds" = 0 ]; then continue; fi
    corpus="$work/$target.corpus"
    mkdir -p "$corpus"
    cp -n "$committed"/* "$corpus"/
    echo "fuzz: $target for ${seconds}s" >&2
    (cd "$work" && "$bin/${target}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=20 -print_final_stats=1 -artifact_prefix="$work/$target-" "$corpus")
done
