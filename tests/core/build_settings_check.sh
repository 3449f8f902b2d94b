#!/usr/bin/env bash
# build_settings_check.sh ROOT: a wrong build setting stops the configure step with a
# message that names it; the defaults and good spellings pass.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(build_settings_check NONE)
include("$root/cmake/build_settings.cmake")
CMAKE
failures=0
# case: expected outcome (pass, or a part of the message), then -D settings
check() {
    local expected=$1
    shift
    rm -rf "$work/b"
    local output
    output=$(cmake -S "$work" -B "$work/b" "$@" 2>&1)
    local status=$?
    if [ "$expected" = pass ]; then
        if [ $status -ne 0 ]; then
            echo "FAIL: $* was refused: $output"
            failures=$((failures + 1))
        fi
    elif [ $status -eq 0 ] || ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAIL: $* (status $status) should fail with '$expected': $output"
        failures=$((failures + 1))
    fi
}
check pass
check pass "-DZEP_WAKE_SEQUENCE=27,27,27,90,69,80,87,65,75,69" -DZEP_LOADER_PHASE_GUARD=4269
check "ZEP_WAKE_SEQUENCE has 3 bytes; the wake sequence is 10 bytes" "-DZEP_WAKE_SEQUENCE=0x1B, 0x1B, 0x1B"
check "ZEP_WAKE_SEQUENCE has 11 bytes" "-DZEP_WAKE_SEQUENCE=1,2,3,4,5,6,7,8,9,10,11"
check "ZEP_WAKE_SEQUENCE byte: '0x100' is more than 255" "-DZEP_WAKE_SEQUENCE=1,2,3,4,5,6,7,8,9,0x100"
check "ZEP_WAKE_SEQUENCE byte: '' is not a number" "-DZEP_WAKE_SEQUENCE=1,2,3,4,5,6,7,8,9,"
check "ZEP_WAKE_SEQUENCE byte: '027' is not a number" "-DZEP_WAKE_SEQUENCE=1,2,3,4,5,6,7,8,9,027"
check "ZEP_WAKE_SEQUENCE byte: 'A' is not a number" "-DZEP_WAKE_SEQUENCE=1,2,3,4,5,6,7,8,9,A"
check "ZEP_LOADER_PHASE_GUARD: '0x10000' is more than 65535" -DZEP_LOADER_PHASE_GUARD=0x10000
check "ZEP_CODE_PHASE_GUARD: '0x1000000000' is more than 65535" -DZEP_CODE_PHASE_GUARD=0x1000000000
check "ZEP_CODE_PHASE_GUARD: '-1' is not a number" -DZEP_CODE_PHASE_GUARD=-1
[ $failures -eq 0 ] && echo "every build setting is checked where it is set"
exit $((failures > 0))
