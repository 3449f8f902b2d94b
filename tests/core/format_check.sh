#!/usr/bin/env bash
# format_check.sh CLANG_FORMAT ROOT: every C++ source is as .clang-format lays it out.
set -uo pipefail
clang_format=$1 root=$2
cd "$root" || exit 1
failed=0
while IFS= read -r f; do
    # What clang-format said is shown, so that a failure of its own (not a layout) shows too.
    if ! said=$("$clang_format" --dry-run -Werror "$f" 2>&1); then
        echo "not formatted with clang-format: $f"
        printf '%s\n' "$said" | head -5
        failed=1
    fi
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src machine modem tools tests bench fuzz -name '*.cpp' -o -name '*.h')
[ "$failed" -eq 0 ] || exit 1
echo "every C++ source is formatted"
