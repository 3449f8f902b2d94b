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
# The build settings header comes from the ordinary build.
"$root/scripts/build.sh" release >/dev/null
common=(-std=c++17 -O1 -g -Wall -Wextra -Werror "${sanitize[@]}"
        -I"$root/src" -I"$root/machine" -I"$root/machine/host" -I"$root"
        -I"$root/tools/hex_to_source" -I"$root/build/release/generated")
core_flags=(-fno-exceptions -fno-rtti -ffreestanding -nostdinc++ -fno-threadsafe-statics)

vpc_sources=("$root"/machine/vpc/*.cpp)

# Each target: its own source, the core files it needs (built freestanding),
# other files it needs (built as host code), and whether it runs on the vpc.
declare -A target_core target_host target_vpc
target_core[parse_switch]="src/control/switches.cpp src/control/screens.cpp
    src/status/run_state.cpp src/status/status_messages.cpp src/libc/text_output.cpp
    src/serial/port_settings.cpp"
target_vpc[parse_switch]=1
target_core[script_file]="src/protocol/script_file.cpp"
target_vpc[script_file]=1
target_host[modem_options]="modem/modem_options.cpp modem/fault.cpp modem/wake_matcher.cpp"
target_host[hex_stream]="tools/hex_to_source/hex_record.cpp tools/hex_to_source/hex_stream.cpp"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse_switch script_file modem_options hex_stream)

for target in "${targets[@]}"; do
    objects="$out/$target.obj"
    mkdir -p "$objects"
    rm -f "$objects"/*.o
    for source in ${target_core[$target]:-}; do
        object="$objects/$(echo "$source" | tr / _).o"
        "$cxx" "${common[@]}" "${core_flags[@]}" -c "$root/$source" -o "$object"
    done
    for source in ${target_host[$target]:-}; do
        "$cxx" "${common[@]}" -c "$root/$source" -o "$objects/$(echo "$source" | tr / _).o"
    done
    if [ -n "${target_vpc[$target]:-}" ]; then
        for source in "${vpc_sources[@]}"; do
            "$cxx" "${common[@]}" -c "$source" -o "$objects/vpc_$(basename "$source").o"
        done
    fi
    "$cxx" "${common[@]}" "$root/fuzz/$target/${target}_fuzz.cpp" "$objects"/*.o \
        -o "$out/$target"
    corpus="$out/$target.corpus"
    mkdir -p "$corpus"
    case "$target" in
    parse_switch) # the switches as an operator writes them
        for seed in /C=1 /c=3 /I=7 /A=3E8 /a=002f8 /B=115200 /b=96 /P /Q /? /NVX /nab -Q /A=12345; do
            printf '%s' "$seed" > "$corpus/seed_$(echo "$seed" | tr -c 'A-Za-z0-9=' _)"
        done ;;
    script_file)
        cp "$root/examples/nvx.cfg" "$corpus/seed_nvx"
        printf 'ATZ\r\n\r\nAT&F\x1aATH\n' > "$corpus/seed_crlf_ctrl_z" ;;
    modem_options)
        printf 'country=4,platform=13,erase_ms=900' > "$corpus/seed_ident"
        printf 'fault=payload_status:28:1000:2' > "$corpus/seed_fault"
        printf 'flow=0,verdict_ms=10,code_crc=0x1234' > "$corpus/seed_flow" ;;
    hex_stream)
        head -n 40 "$root/src/payload/loader.hex" > "$corpus/seed_loader_head"
        tail -n 5 "$root/src/payload/code.hex" > "$corpus/seed_code_tail" ;;
    esac
    echo "fuzz: $target for ${seconds}s" >&2
    (cd "$out" && "./$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$out/$target-" "$corpus")
done
