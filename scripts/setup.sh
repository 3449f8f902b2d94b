#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang lld libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev binutils python3 python3-crcmod srecord clang-format llvm dosbox
          xvfb xdotool time qemu-system-x86 linux-image-amd64 busybox-static cpio
          g++-mingw-w64-x86-64-posix wine64 wine)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: ${missing[*]} missing, and installing them needs root" >&2
        exit 1
    fi
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null; }; then
    echo "setup: apt-get could not install ${missing[*]}" >&2
    exit 1
fi
