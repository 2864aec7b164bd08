#!/usr/bin/env bash
# Builds everything and runs every test: the formatting check, the normal build (unit, widget and
# end-to-end tests and the QEMU guest, with warnings as errors), then the non-GUI tests again under
# AddressSanitizer and UBSan. clang-tidy runs after this in .ci/run (scripts/tidy.sh), and
# scripts/check.sh is the quick loop while changing code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

cmake --preset dev
cmake --build --preset dev
ctest --preset dev

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
