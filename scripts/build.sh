#!/usr/bin/env bash
# build.sh [release|sanitize|fuzz|windows]: configures (once) and builds into build/<kind>.
# release: what ships and what the benchmarks measure (optimised, with link-time optimisation).
# fuzz: the libFuzzer targets only, with clang++ (fuzz/run.sh runs them).
# windows: zep-sim.exe and zep.exe, cross-built with mingw-w64 and statically linked; the
# generators its build steps run come from build/release, built first.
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
    windows)  host_tree="$root/build/release"
              if [ ! -f "$host_tree/build.ninja" ]; then
                  cmake -S "$root" -B "$host_tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
              fi
              cmake --build "$host_tree" --target hex_to_source expected_images_gen -- -j"$(nproc)"
              args=(-DCMAKE_BUILD_TYPE=Release
                    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake"
                    -DZEP_HOST_TOOLS_DIR="$host_tree") ;;
    *) echo "build.sh: unknown build kind '$kind' (release, sanitize, fuzz or windows)" >&2; exit 2 ;;
esac
# Configured once.
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
