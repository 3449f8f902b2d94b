#!/usr/bin/env bash
# build.sh [release|sanitize|fuzz]: configures (once) and builds into build/<kind>.
# release: optimised by a profile of simulated downloads (scripts/train_profile.sh, which the
# release tree runs itself before it compiles).
# fuzz: the libFuzzer targets only, with clang++ (fuzz/run.sh runs them).
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir="$root/build/$kind"
case "$kind" in
    release)  args=(-DCMAKE_BUILD_TYPE=Release -DZEP_PROFILE_USE="$root/build/profile-data"
                    -DZEP_PROFILE_TRAIN="$root/build/profile-train") ;;
    sanitize) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON) ;;
    fuzz)     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_FUZZ=ON
                    -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}") ;;
    *) echo "build.sh: unknown build kind '$kind' (release, sanitize or fuzz)" >&2; exit 2 ;;
esac
# Configured once; a release tree from before it was profiled is configured again.
if [ ! -f "$dir/build.ninja" ] || { [ "$kind" = release ] &&
    ! grep -q "^ZEP_PROFILE_TRAIN:PATH=$root/build/profile-train\$" "$dir/CMakeCache.txt"; }; then
    cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
