#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy, every finding an error) over our own sources, using the
# compile database of a build folder (default build/dev). Run it after building: the widget tests
# include the files the build generates for them. One file runs per core; TIDY_JOBS sets another
# number.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure and build first (cmake --preset dev)" >&2
  exit 1
fi
jobs=${TIDY_JOBS:-$(nproc)}
mapfile -t files < <(git ls-files -- '*.cpp')
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build" --quiet 2> >(grep -v 'warnings\? generated\.$' >&2) ||
  {
    echo "tidy: clang-tidy found problems (above); fix them, or see .clang-tidy for the checks" >&2
    exit 1
  }
