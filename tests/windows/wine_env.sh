# Sourced by the windows tests: wine_run SECONDS PROGRAM.exe ARGS... runs a Windows program
# under Wine in the run's prefix, its standard streams the caller's, and ends it (and
# whatever it started) after SECONDS. Without the tree's .exe or without Wine, the test
# exits 77, a skip, except in CI, where it fails.
: "${ZEP_WINE_PREFIX:?}" "${ZEP_WINDOWS_TREE:?}"
export WINEPREFIX=$ZEP_WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_needs() { # wine_needs PROGRAM.exe...: the windows tree's programs this test runs
    local missing=""
    command -v wine >/dev/null || missing="wine (scripts/setup.sh)"
    for exe in "$@"; do
        [ -f "$ZEP_WINDOWS_TREE/$exe" ] || missing="$missing $ZEP_WINDOWS_TREE/$exe (scripts/build.sh windows)"
    done
    [ -z "$missing" ] && return 0
    echo "missing: $missing"
    if [ "${CI:-}" = true ]; then exit 1; fi
    exit 77
}

wine_run() {
    local seconds=$1
    shift
    timeout -k 5 "$seconds" wine "$@"
}
