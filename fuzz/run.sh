#!/usr/bin/env bash
# fuzz/run.sh [seconds] [target...]: builds each libFuzzer target with clang++
# (the main build uses g++, so this stands apart from it) and runs it for the
# given seconds (default 60). Corpora and crash files stay under build/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
out="$root/build/fuzz"
mkdir -p "$out"

cxx=${CXX_FUZZ:-clang++}
sanitize=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
common=(-std=c++17 -O1 -g -Wall -Wextra -Werror "${sanitize[@]}"
        -I"$root/src" -I"$root/machine" -I"$root/machine/host")
core_flags=(-fno-exceptions -fno-rtti -ffreestanding -nostdinc++ -fno-threadsafe-statics)

vpc_sources=("$root"/machine/vpc/*.cpp)

# Each target: its own source, then the core files it needs.
declare -A target_core
target_core[parse_switch]="src/control/switches.cpp src/control/screens.cpp
    src/status/run_state.cpp src/status/status_messages.cpp src/libc/text_output.cpp
    src/serial/port_settings.cpp"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${!target_core[@]}")

for target in "${targets[@]}"; do
    objects="$out/$target.obj"
    mkdir -p "$objects"
    for source in ${target_core[$target]}; do
        object="$objects/$(echo "$source" | tr / _).o"
        "$cxx" "${common[@]}" "${core_flags[@]}" -c "$root/$source" -o "$object"
    done
    for source in "${vpc_sources[@]}"; do
        "$cxx" "${common[@]}" -c "$source" -o "$objects/vpc_$(basename "$source").o"
    done
    "$cxx" "${common[@]}" "$root/fuzz/$target/${target}_fuzz.cpp" "$objects"/*.o \
        -o "$out/$target"
    corpus="$out/$target.corpus"
    mkdir -p "$corpus"
    # Seeds: the switches as an operator writes them.
    for seed in /C=1 /c=3 /I=7 /A=3E8 /a=002f8 /B=115200 /b=96 /P /Q /? /NVX /nab -Q /A=12345; do
        printf '%s' "$seed" > "$corpus/seed_$(echo "$seed" | tr -c 'A-Za-z0-9=' _)"
    done
    echo "fuzz: $target for ${seconds}s" >&2
    (cd "$out" && "./$target" -max_total_time="$seconds" -max_len=64 -print_final_stats=1 \
        -artifact_prefix="$out/$target-" "$corpus")
done
