#!/usr/bin/env bash
# run.sh [zep-sim options] [switches]: builds, then runs a whole simulated
# download with examples/ (which holds a sample nvx.cfg) as the DOS current
# directory, unless the arguments name another with --dir. Files that zep-sim
# writes (--trace) land where you are. Without arguments the simulated
# operator answers Y at the confirmation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim=$root/build/release/machine/sim/zep-sim
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -x "$sim" ]; then
    echo "run.sh: building zep-sim first (the first build takes about a minute)..." >&2
fi
if ! "$root/scripts/build.sh" release >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
if [ $# -eq 0 ]; then set -- --keys=y; fi
for arg in "$@"; do
    case "$arg" in
    --dir | --dir=*) exec "$sim" "$@" ;;
    --) break ;;
    esac
done
exec "$sim" --dir="$root/examples" "$@"
