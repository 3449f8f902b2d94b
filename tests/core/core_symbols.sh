#!/usr/bin/env bash
# The core builds for 16-bit DOS too: its objects may call nothing but the
# platform operations, the machine's DOS and console services and each other.
# Any allocation, exception or C++ library symbol shows up here.
set -euo pipefail
nm=${NM:-nm}
status=0
allowed='^(_GLOBAL_OFFSET_TABLE_|__(asan|ubsan|sanitizer|sancov)_[A-Za-z0-9_]*|io_read|io_write|vector_get|vector_set|interrupts_off|interrupts_on|interrupts_restore|chain_interrupt|cpu_idle|has_second_pic|machine_identify_only|bios_data_read|bios_data_write|console_[a-z_]+|dos_[a-z_]+|memcpy|memset|memmove)$'
defined=$(for lib in "$@"; do "$nm" -C --defined-only "$lib" | awk 'NF>=3 {print $3}' | sed 's/(.*//'; done | sort -u)
for lib in "$@"; do
    while read -r symbol; do
        [ -z "$symbol" ] && continue
        plain=${symbol%%(*}
        if grep -qxF "$plain" <<<"$defined"; then continue; fi
        if [[ "$plain" =~ $allowed ]]; then continue; fi
        echo "$(basename "$lib"): calls $symbol, which the core may not use"
        status=1
    done < <("$nm" -C --undefined-only "$lib" | awk '{print $2" "$3" "$4" "$5}' | sed 's/ *$//')
done
[ $status -eq 0 ] && echo "core libraries reference only the platform and each other"
exit $status
