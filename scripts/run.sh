#!/usr/bin/env bash
# run.sh [zep-sim options] [switches]: builds, then runs a whole simulated
# download in examples/ (which holds a sample nvx.cfg). Without arguments the
# simulated operator answers Y at the confirmation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$root/scripts/build.sh" release >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
cd "$root/examples"
if [ $# -eq 0 ]; then set -- --keys=y; fi
exec "$root/build/release/machine/sim/zep-sim" "$@"
