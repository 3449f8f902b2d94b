#!/usr/bin/env bash
# test_names.sh BUILD_DIR: every CTest entry is named by its test and a
# readable case name: no dump of a parameter's bytes, no bare case number.
set -uo pipefail
cd "$1" || exit 1
names=$(ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E 'GetParam|byte object|/[0-9]+$')
if [ -n "$bad" ]; then
    echo "test names that do not say what they test:"
    printf '%s\n' "$bad" | head -n 20
    exit 1
fi
echo "$(printf '%s\n' "$names" | wc -l) test names, each readable"
