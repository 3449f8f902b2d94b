#!/usr/bin/env bash
# compile_for_dos.sh CLANG ROOT GENERATED TYPES: the core compiles as 16-bit
# real-mode code against the DOS machine's types (the folder TYPES), warning-free,
# seeing nothing of a machine but them.
set -euo pipefail
clang=$1 root=$2 generated=$3 types=$4
status=0
for f in "$root"/src/{libc,serial,status,protocol,control}/*.cpp "$root"/src/payload/crc.cpp; do
    if ! "$clang" --target=i386-unknown-none -m16 -std=c++17 -ffreestanding -fno-exceptions \
        -fno-rtti -nostdinc++ -fno-threadsafe-statics -Os -Wall -Wextra -Werror \
        -I"$root/src" -I"$types" -I"$generated" -c "$f" -o /dev/null; then
        echo "does not compile for 16-bit DOS: ${f#$root/}"
        status=1
    fi
done
[ $status -eq 0 ] && echo "the core compiles as 16-bit real-mode code"
exit $status
