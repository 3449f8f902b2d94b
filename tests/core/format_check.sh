#!/usr/bin/env bash
# format_check.sh CLANG_FORMAT ROOT: every C++ source is as .clang-format lays it out.
set -uo pipefail
clang_format=$1 root=$2
cd "$root" || exit 1
unformatted=()
while IFS= read -r f; do
    "$clang_format" --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src machine modem tools tests bench fuzz -name '*.cpp' -o -name '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted with clang-format: %s\n' "${unformatted[@]}"
    exit 1
fi
echo "every C++ source is formatted"
