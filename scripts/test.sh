#!/usr/bin/env bash
# test.sh [release|sanitize]: builds, then runs every test of that build.
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$kind"
cd "$root/build/$kind"
ctest --output-on-failure -j"$(nproc)"
