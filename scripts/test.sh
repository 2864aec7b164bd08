#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, widget and end-to-end tests, with
# warnings as errors), then the non-GUI tests again under AddressSanitizer and UBSan, and the
# formatting check.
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
