#!/usr/bin/env bash
# Builds everything and runs every test: the formatting check, the normal build (unit, widget and
# end-to-end tests, with warnings as errors), clang-tidy over every .cpp against that build, then
# the non-GUI tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

cmake --preset dev
cmake --build --preset dev
ctest --preset dev
# After the dev build: the widget tests include files that build generates.
bash scripts/tidy.sh build/dev

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
