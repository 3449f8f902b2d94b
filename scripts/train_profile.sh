#!/usr/bin/env bash
# train_profile.sh SOURCE TREE DATA: builds in TREE a zep-sim that counts where it goes, and runs
# it on four simulated downloads into DATA whenever that zep-sim is newer than DATA's counts.
# The release tree runs this before it compiles anything, so what it compiles always finds the
# counts of its own source.
set -euo pipefail
source=$1 tree=$2 data=$3
[ -f "$tree/build.ninja" ] ||
    cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZEP_PROFILE_GENERATE="$data" >/dev/null
cmake --build "$tree" --target zep-sim
sim="$tree/machine/sim/zep-sim"
[ -f "$data/trained" ] && [ "$data/trained" -nt "$sim" ] && exit 0
rm -rf "$data"
mkdir -p "$data/run"
# Quiet at three rates, and once with the title screen and the confirmation. A download that
# fails still leaves its counts; the tests, not the training, say why.
for run in "/Q /B=96" "/Q /B=57" "/Q /B=11" "--keys=y /B=38"; do
    status=0
    # shellcheck disable=SC2086 # the switches of one run, split on purpose
    (cd "$data/run" && "$sim" $run </dev/null >/dev/null 2>&1) || status=$?
    [ "$status" -eq 0 ] || echo "train_profile.sh: the run 'zep-sim $run' exited $status" >&2
done
touch "$data/trained"
