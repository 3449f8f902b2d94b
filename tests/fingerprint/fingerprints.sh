#!/usr/bin/env bash
# fingerprints.sh BUILD_DIR [--quick]: one line per run, "name sha256", over the whole trace,
# standard output, exit code and summary of a fixed set of simulated runs and campaign seeds
# (wall time and the scratch folder's name taken out), then the campaign's outcome counts over
# fixed seed ranges. Two builds that run every case alike print the same lines:
#   diff <(tests/fingerprint/fingerprints.sh build/old) <(tests/fingerprint/fingerprints.sh build/new)
set -euo pipefail
build=$(cd "${1:?usage: fingerprints.sh BUILD_DIR [--quick]}" && pwd)
quick=${2:-}
sim="$build/machine/sim/zep-sim"
campaign="$build/tests/campaign/zep-campaign"
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, then zep-sim's options and the program's switches
cases=()
add() { cases+=("$*"); }
for rate in 9600 19200 38400 57600 115200; do add "rate_$rate --trace=T /Q /B=$rate"; done
for seed in 2 3 4 5 6; do add "seed_$seed --trace=T --seed=$seed /Q"; done
for pc in pentium-100 486dx2-66 486sx-25 386dx-33 386sx-16; do
    add "pc_$pc --trace=T --pc=$pc /Q /B=115200"
done
for port in 1 3 4; do add "port_$port --trace=T --port=$port /Q /C=$port"; done
add "keys_yes --trace=T --dir=$examples --keys=y"
add "keys_ctrl_c --trace=T --keys=y,@2s,^C,@3s,^Break"
add "keys_break_prompt --trace=T --keys=^Break,@1s,y"
add "keys_title --trace=T --keys=Enter,@1s,y /NVX"
add "modem_buffer_small --trace=T --modem=buffer=128,high_water=96,low_water=32 /Q /B=115200"
add "modem_buffer_slow --trace=T --modem=write_us=80 /Q"
add "modem_no_flow --trace=T --modem=flow=0 /Q"
n=0
while read -r name _; do
    if [ $((n % 6)) -eq 0 ]; then add "fault_$name --trace=T --fault=$name /Q"; fi
    n=$((n + 1))
done < <("$sim" --list-faults | awk 'NR > 1 && $1 != "" && $1 !~ /^--/ {print $1}')

run_case() {
    local name=$1
    shift
    local args=()
    for a in "$@"; do args+=("${a/#--trace=T/--trace=$work/$name.trace}"); done
    local rc=0
    (cd "$work" && "$sim" "${args[@]}" </dev/null >"$work/$name.out" 2>"$work/$name.err") || rc=$?
    {
        echo "exit $rc"
        # DOS names the folder it found no nvx.cfg in: the scratch folder, named anew each time
        sed "s|$work|WORK|g" "$work/$name.out"
        sed -E -e 's/, [0-9.]+ s wall//' -e "s|$work|WORK|g" "$work/$name.err"
        [ -f "$work/$name.trace" ] && cat "$work/$name.trace"
    } | sha256sum | cut -c1-16 | sed "s/^/$name /"
    rm -f "$work/$name".*
}
[ "$quick" = --quick ] && cases=("${cases[@]:0:8}")
for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    run_case $c
done

# Campaign seeds, each with its trace; then the counts over two fixed ranges.
seeds=(1 2 3 5 8 13 21 34 55 89 144 233 377 610 987 1597 2584 4181 6765 10946)
[ "$quick" = --quick ] && seeds=(1 2 3)
for s in "${seeds[@]}"; do
    rc=0
    (cd "$work" && "$campaign" --seeds="$s" --trace="$work/c.trace" >"$work/c.out" 2>&1) || rc=$?
    { echo "exit $rc"; grep -v '^wall' "$work/c.out"; [ -f "$work/c.trace" ] && cat "$work/c.trace"; } |
        sha256sum | cut -c1-16 | sed "s/^/campaign_$s /"
    rm -f "$work"/c.*
done
ranges=(1..2000 20001..22000)
[ "$quick" = --quick ] && ranges=(1..200)
for r in "${ranges[@]}"; do
    echo "counts $r: $("$campaign" --seeds="$r" --jobs="$(nproc)" 2>/dev/null | grep -v '^wall' | tr '\n' ' ')"
done
