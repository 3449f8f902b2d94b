#!/usr/bin/env bash
# readme_script_test.sh ROOT ZEP_SIM: scripts/readme_faults.sh on a copy of the
# repository's README.md and docs/faults.md: without an argument it prints its
# usage and leaves the files alone; with one it rewrites the blocks (the exit
# codes in README.md, the fault catalogue in docs/faults.md) and keeps each
# file's mode; --check finds a stale block in either file.
set -uo pipefail
root=$1 sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/docs"
cp "$root/scripts/readme_faults.sh" "$work/scripts/"
files=(README.md docs/faults.md)
for f in "${files[@]}"; do
    cp "$root/$f" "$work/$f"
    chmod 640 "$work/$f"
done
sums() { (cd "$work" && md5sum "${files[@]}"); }
before=$(sums)
failures=0

"$work/scripts/readme_faults.sh" >out.txt 2>"$work/err.txt"
got=$?
if [ $got != 2 ] || ! grep -q "^usage: scripts/readme_faults.sh ZEP_SIM" "$work/err.txt" \
    || [ "$(sums)" != "$before" ]; then
    echo "FAIL no argument: exit $got"; cat "$work/err.txt"; failures=$((failures + 1))
fi
rm -f out.txt

"$work/scripts/readme_faults.sh" "$sim" || failures=$((failures + 1))
for f in "${files[@]}"; do
    mode=$(stat -c %a "$work/$f")
    [ "$mode" = 640 ] || { echo "FAIL $f's mode became $mode"; failures=$((failures + 1)); }
done
[ "$(sums)" = "$before" ] \
    || { echo "FAIL rewriting current blocks changed a file"; failures=$((failures + 1)); }

# A stale block in either file is found by --check and put right by a rewrite.
stale() { # FILE SED-EXPRESSION WHAT
    sed -i "$2" "$work/$1"
    if [ "$(sums)" = "$before" ]; then
        echo "FAIL the test's edit of $1 changed nothing"; failures=$((failures + 1)); return
    fi
    if "$work/scripts/readme_faults.sh" "$sim" --check 2>/dev/null; then
        echo "FAIL --check missed a stale $3 in $1"; failures=$((failures + 1))
    fi
    "$work/scripts/readme_faults.sh" "$sim" && "$work/scripts/readme_faults.sh" "$sim" --check >/dev/null \
        && [ "$(sums)" = "$before" ] \
        || { echo "FAIL the rewrite did not put the $3 in $1 right"; failures=$((failures + 1)); }
}
stale README.md 's/^  74       /  75       /' "exit-code table"
stale docs/faults.md 's/^clean                            20     0/clean                            20     1/' \
    "fault catalogue"

[ $failures -eq 0 ] && echo "readme_faults.sh: usage, modes and blocks as they should be"
[ $failures -eq 0 ]
