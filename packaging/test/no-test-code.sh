#!/usr/bin/env bash
# The package build configures no test, fuzz or benchmark code: configures the package preset into
# a scratch folder and fails on any target whose folder is one of those.
#
#   no-test-code.sh SOURCE_DIR
set -uo pipefail
[ $# -eq 1 ] || {
    echo "usage: no-test-code.sh SOURCE_DIR" >&2
    exit 2
}
src=$(cd "$1" && pwd) || exit 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

if ! (cd "$src" && cmake --preset package -B "$work/build") >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAIL: the package preset does not configure" >&2
    exit 1
fi
# One line per target: <build>/<folder>/CMakeFiles/<target>.dir
leaks=$(sed "s|^$work/build/||" "$work/build/CMakeFiles/TargetDirectories.txt" |
    grep -E '(^|/)(test|tests|fuzz|bench)(/|$)')
if [ -n "$leaks" ]; then
    echo "FAIL: the package build configures test, fuzz or benchmark targets:" >&2
    echo "$leaks" >&2
    exit 1
fi
targets=$(grep -c . "$work/build/CMakeFiles/TargetDirectories.txt")
echo "PASS: the package build configures $targets target folders, none of them test code"
