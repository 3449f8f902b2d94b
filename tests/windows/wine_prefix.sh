#!/usr/bin/env bash
# wine_prefix.sh make|remove PREFIX: a fresh Wine prefix for one test run, and its removal
# with the Wine server that served it.
set -uo pipefail
action=$1 prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
command -v wine >/dev/null || { echo "no wine: nothing to make or remove"; exit 0; }
stop_server() {
    [ -d "$prefix" ] && timeout 30 wineserver -k 2>/dev/null
    return 0
}
case "$action" in
make)
    stop_server
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    if ! timeout -k 5 240 wineboot --init >/dev/null 2>&1; then
        echo "wineboot could not make $prefix"
        exit 1
    fi
    timeout 60 wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "no registry in $prefix"; exit 1; }
    echo "made $prefix" ;;
remove)
    stop_server
    rm -rf "$prefix"
    echo "removed $prefix" ;;
*) echo "wine_prefix.sh: make or remove, not '$action'" >&2; exit 2 ;;
esac
