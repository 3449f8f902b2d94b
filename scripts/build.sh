#!/usr/bin/env bash
# build.sh [release|sanitize|fuzz]: configures (once) and builds into build/<kind>.
# release: optimised by a profile of simulated downloads (train_profile below).
# fuzz: the libFuzzer targets only, with clang++ (fuzz/run.sh runs them).
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

# zep-sim built to count where it goes, then run on quiet downloads at three rates and on one
# with the title screen and the confirmation; again whenever that zep-sim was rebuilt.
train_profile() {
    local tree="$root/build/profile-train" data="$root/build/profile-data"
    [ -f "$tree/build.ninja" ] ||
        cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DZEP_PROFILE_GENERATE="$data" >/dev/null
    cmake --build "$tree" --target zep-sim -- -j"$jobs"
    local sim="$tree/machine/sim/zep-sim"
    [ -f "$data/trained" ] && [ "$data/trained" -nt "$sim" ] && return 0
    rm -rf "$data"
    mkdir -p "$data/run"
    # A download that fails still leaves its counts; the tests, not the training, say why.
    local run status
    for run in "/Q /B=96" "/Q /B=57" "/Q /B=11" "--keys=y /B=38"; do
        status=0
        # shellcheck disable=SC2086 # the switches of one run, split on purpose
        (cd "$data/run" && "$sim" $run </dev/null >/dev/null 2>&1) || status=$?
        [ "$status" -eq 0 ] ||
            echo "build.sh: the training run 'zep-sim $run' exited $status" >&2
    done
    touch "$data/trained"
}

dir="$root/build/$kind"
case "$kind" in
    release)  train_profile
              args=(-DCMAKE_BUILD_TYPE=Release -DZEP_PROFILE_USE="$root/build/profile-data") ;;
    sanitize) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON) ;;
    fuzz)     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_FUZZ=ON
                    -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}") ;;
    *) echo "build.sh: unknown build kind '$kind' (release, sanitize or fuzz)" >&2; exit 2 ;;
esac
# Configured once; a release tree from before it was profiled is configured again.
if [ ! -f "$dir/build.ninja" ] || { [ "$kind" = release ] &&
    ! grep -q "^ZEP_PROFILE_USE:PATH=$root/build/profile-data\$" "$dir/CMakeCache.txt"; }; then
    cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$jobs"
