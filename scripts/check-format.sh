#!/bin/sh
# Checks that every C and C++ source of the project follows .clang-format; with --fix,
# reformats them in place. Run from anywhere; exits 1 and names the files that differ.
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format is not installed" >&2; exit 2; }
if [ -d .git ] && command -v git >/dev/null 2>&1; then
    files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    files=$(find cmake emulator examples firmware fuzz tests tools -type f \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) 2>/dev/null)
fi
if [ "${1:-}" = --fix ]; then
    echo "$files" | xargs clang-format -i
    exit 0
fi
report=$(echo "$files" | xargs clang-format --dry-run --Werror 2>&1) && {
    echo "every source follows .clang-format"
    exit 0
}
echo "these files do not follow .clang-format (scripts/check-format.sh --fix reformats them):" >&2
echo "$report" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error:.*/    \1/p' | sort -u >&2
exit 1
