#!/usr/bin/env bash
# build.sh [release|sanitize|fuzz]: configures (once) and builds into build/<kind>.
# release: what ships and what the benchmarks measure (optimised, with link-time optimisation).
# fuzz: the libFuzzer targets only, with clang++ (fuzz/run.sh runs them).
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir="$root/build/$kind"
case "$kind" in
    release)  args=(-DCMAKE_BUILD_TYPE=Release) ;;
    sanitize) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON) ;;
    fuzz)     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_FUZZ=ON
                    -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}") ;;
    *) echo "build.sh: unknown build kind '$kind' (release, sanitize or fuzz)" >&2; exit 2 ;;
esac
# Configured once.
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
