#!/usr/bin/env bash
# run_script_test.sh ROOT: scripts/run.sh against a stand-in build that records
# how zep-sim was started: it says that it builds the first time, stays in the
# caller's directory, and gives examples/ as the DOS directory unless told another.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/repo/examples" "$work/here"
cp "$root/scripts/run.sh" "$work/repo/scripts/"
cat >"$work/repo/scripts/build.sh" <<'STUB'
#!/usr/bin/env bash
# Stand-in for the build: a zep-sim that says where it ran and with what.
sim=$(dirname "$0")/../build/release/machine/sim/zep-sim
mkdir -p "$(dirname "$sim")"
printf '#!/usr/bin/env bash\necho "pwd=$(pwd)"; printf "arg=%%s\\n" "$@"\n' >"$sim"
chmod +x "$sim"
STUB
chmod +x "$work/repo/scripts/build.sh"
failures=0
fail() { echo "FAIL $1"; cat "$work/out.txt" "$work/err.txt"; failures=$((failures + 1)); }

cd "$work/here" || exit 1
"$work/repo/scripts/run.sh" >"$work/out.txt" 2>"$work/err.txt"
grep -q "building zep-sim first" "$work/err.txt" || fail "no word on the first build"
grep -qx "pwd=$work/here" "$work/out.txt" || fail "run.sh changed directory"
grep -qx -- "arg=--dir=$work/repo/examples" "$work/out.txt" || fail "examples/ not given as --dir"
grep -qx -- "arg=--keys=y" "$work/out.txt" || fail "no default answer"

"$work/repo/scripts/run.sh" --trace=t.txt /Q >"$work/out.txt" 2>"$work/err.txt"
[ -s "$work/err.txt" ] && fail "a word on a build that is not the first"
[ "$(grep -c '^arg=' "$work/out.txt")" = 3 ] && grep -qx -- "arg=--trace=t.txt" "$work/out.txt" \
    || fail "the arguments are not handed on after --dir"

"$work/repo/scripts/run.sh" --dir /tmp /Q >"$work/out.txt" 2>"$work/err.txt"
grep -q -- "--dir=$work/repo/examples" "$work/out.txt" && fail "a second --dir beside the caller's"

[ $failures -eq 0 ] && echo "run.sh: first build announced, directory kept, examples/ as --dir"
[ $failures -eq 0 ]
