#!/usr/bin/env bash
# test.sh [release|sanitize]: builds, then runs every test of that build. The release tree's
# tests include the windows label, which runs build/windows's programs under Wine: that tree
# is built too.
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$kind"
if [ "$kind" = release ]; then "$root/scripts/build.sh" windows; fi
cd "$root/build/$kind"
ctest --output-on-failure -j"$(nproc)"
