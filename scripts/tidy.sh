#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy, every finding an error) over our own sources, using the
# compile database of a build folder (default build/dev). Run it after building: the widget tests
# include the files the build generates for them. One file runs per core; TIDY_JOBS sets another
# number.
#
#   scripts/tidy.sh [build-dir] [file...]
#
# With no files it checks every .cpp in git; with files (paths from the top of the tree or from the
# current folder) it checks just those, so a change can be checked before it is committed. Headers
# are checked through the .cpp files that include them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# A folder as the first argument is the build folder; files follow.
build=$top/build/dev
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$(cd "$1" && pwd)
  shift
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure and build first (cmake --preset dev)" >&2
  exit 1
fi

# Make the given files absolute before leaving the caller's folder.
files=()
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "tidy: $f is not a file; give .cpp files of this tree (scripts/tidy.sh [build-dir] [file...])" >&2
    exit 1
  fi
  case "$f" in
  *.cpp) ;;
  *)
    echo "tidy: $f is not a .cpp file; headers are checked through the .cpp files that include them" >&2
    exit 1
    ;;
  esac
  files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")")
done

cd "$top"
if [ ${#files[@]} -eq 0 ]; then
  # The include-graph check's fixture is a tree of planted faults that is never compiled.
  mapfile -t files < <(git ls-files -- '*.cpp' ':!:tests/layout/fixture/')
fi

# Test and fuzz code skips the static analyzer, which costs more than half of each file's time: that
# code runs in every test run, most of it under AddressSanitizer and UBSan, so the faults the
# analyzer looks for show there as failures. So does the Qt code (a file that includes a Qt header:
# the windows and their glue), whose time goes mostly to the analyzer's walk through Qt's inline
# code: the windows are thin by design, and the logic they call is analysed in its own files. Every
# other check applies to both as to the rest.
jobs=${TIDY_JOBS:-$(nproc)}
status=0
# One NUL-separated pair per file, the checks option ("+" for .clang-tidy alone) and the file,
# largest file first, so that no long file starts last while the other cores idle.
# shellcheck disable=SC2016  # the inner shell expands them
for f in "${files[@]}"; do
  checks=+
  case "$f" in
  */test/* | */tests/* | */fuzz/* | test/* | tests/* | fuzz/*) checks="--checks=-clang-analyzer-*" ;;
  *) ! grep -q '^#include <Q' "$f" || checks="--checks=-clang-analyzer-*" ;;
  esac
  printf '%s\t%s\t%s\n' "$(stat -c %s "$f")" "$checks" "$f"
done | sort -t$'\t' -k1,1nr | cut -f2- | tr '\t\n' '\0\0' |
  xargs -0 -n 2 -P "$jobs" sh -c 'if [ "$1" = + ]; then shift; fi; exec clang-tidy -p "$0" --quiet "$@"' "$build" \
    2> >(grep -v 'warnings\? generated\.$' >&2) || status=1
if [ $status -ne 0 ]; then
  echo "tidy: clang-tidy found problems (above); fix them, or see .clang-tidy for the checks" >&2
  exit 1
fi
