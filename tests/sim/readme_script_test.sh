#!/usr/bin/env bash
# readme_script_test.sh ROOT ZEP_SIM: scripts/readme_faults.sh on a copy of the
# repository's README: without an argument it prints its usage and leaves the
# file alone; with one it rewrites the blocks and keeps the file's mode.
set -uo pipefail
root=$1 sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/readme_faults.sh" "$work/scripts/"
cp "$root/README.md" "$work/README.md"
chmod 640 "$work/README.md"
before=$(md5sum <"$work/README.md")
failures=0

"$work/scripts/readme_faults.sh" >out.txt 2>"$work/err.txt"
got=$?
if [ $got != 2 ] || ! grep -q "^usage: scripts/readme_faults.sh ZEP_SIM" "$work/err.txt" \
    || [ "$(md5sum <"$work/README.md")" != "$before" ]; then
    echo "FAIL no argument: exit $got"; cat "$work/err.txt"; failures=$((failures + 1))
fi
rm -f out.txt

"$work/scripts/readme_faults.sh" "$sim" || failures=$((failures + 1))
mode=$(stat -c %a "$work/README.md")
[ "$mode" = 640 ] || { echo "FAIL README.md's mode became $mode"; failures=$((failures + 1)); }
[ "$(md5sum <"$work/README.md")" = "$before" ] \
    || { echo "FAIL rewriting a current README changed it"; failures=$((failures + 1)); }

# A stale block is found by --check and put right by a rewrite.
sed -i 's/^  74       /  75       /' "$work/README.md"
if "$work/scripts/readme_faults.sh" "$sim" --check 2>/dev/null; then
    echo "FAIL --check missed a stale exit-code table"; failures=$((failures + 1))
fi
"$work/scripts/readme_faults.sh" "$sim" && "$work/scripts/readme_faults.sh" "$sim" --check >/dev/null \
    || { echo "FAIL the rewrite did not put the table right"; failures=$((failures + 1)); }

[ $failures -eq 0 ] && echo "readme_faults.sh: usage, mode and blocks as they should be"
[ $failures -eq 0 ]
