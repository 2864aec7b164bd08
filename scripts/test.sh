#!/usr/bin/env bash
# Builds everything and runs every test once: the formatting check, then the tests that need the
# windows, the programs as they ship or the QEMU guest in an optimised build (preset tests, into
# build/tests, with warnings as errors), then every other test under AddressSanitizer and UBSan
# (preset asan). A test the sanitized build runs is not run again in the optimised one, and its
# program is not built there (cmake/Kit.cmake, kit_finish_test_programs). clang-tidy runs after
# this in .ci/run (scripts/tidy.sh), and scripts/check.sh is the quick loop while changing code;
# `ctest --preset dev` still runs every test in one unsanitized build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

# The sanitized build decides what it runs; the optimised one is told, so nothing runs twice.
cmake --preset asan
mapfile -t sanitized < <(ctest --preset asan --show-only | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ ${#sanitized[@]} -eq 0 ]; then
  echo "test: the sanitized build lists no tests; see the output of cmake --preset asan above" >&2
  exit 1
fi
elsewhere=$(IFS=';' && echo "${sanitized[*]}")

cmake --preset tests -DKIT_TESTS_RUN_ELSEWHERE="$elsewhere"
cmake --build --preset tests

# The sanitized build compiles while the optimised build's window and end-to-end tests run, which
# mostly wait for input and leave a core idle; its output follows theirs, so neither is interleaved
# with the other. The QEMU guest comes after, alone: its two emulated processors take both cores.
log=build/asan-build.log
mkdir -p build
cmake --build --preset asan >"$log" 2>&1 &
compiling=$!
tests_status=0
ctest --preset tests --label-exclude '^(vm|timing)$' || tests_status=$?
build_status=0
wait "$compiling" || build_status=$?
cat "$log"
if [ "$tests_status" -ne 0 ]; then
  echo "test: tests of the optimised build failed (above)" >&2
  exit "$tests_status"
fi
if [ "$build_status" -ne 0 ]; then
  echo "test: the sanitized build failed (above)" >&2
  exit "$build_status"
fi
# Tests that judge sub-microsecond timing on the simulated port run once both cores are free of
# the sanitized build's compiling, then the guest.
ctest --preset tests --label-regex '^timing$'
ctest --preset tests --label-regex '^vm$'
ctest --preset asan
