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
# analyzer looks for show there as failures. Every other check applies to it as to the programs.
kit=()
testcode=()
for f in "${files[@]}"; do
  case "$f" in
  */test/* | */tests/* | */fuzz/* | test/* | tests/* | fuzz/*) testcode+=("$f") ;;
  *) kit+=("$f") ;;
  esac
done

jobs=${TIDY_JOBS:-$(nproc)}
status=0
# run CHECKS FILE...: CHECKS adds to the checks of .clang-tidy ("" for none).
run() {
  [ $# -gt 1 ] || return 0
  local extra=(--checks="$1")
  [ -n "$1" ] || extra=()
  shift
  printf '%s\0' "$@" |
    xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build" --quiet "${extra[@]+"${extra[@]}"}" \
      2> >(grep -v 'warnings\? generated\.$' >&2) || status=1
}
run "" "${kit[@]+"${kit[@]}"}"
run "-clang-analyzer-*" "${testcode[@]+"${testcode[@]}"}"
if [ $status -ne 0 ]; then
  echo "tidy: clang-tidy found problems (above); fix them, or see .clang-tidy for the checks" >&2
  exit 1
fi
