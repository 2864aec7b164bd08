#!/usr/bin/env bash
# Runs clang-tidy over our own sources, using the dev build's compile database.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
mapfile -t files < <(git ls-files -- '*.cpp' | grep -v '^bench/')
clang-tidy -p build/dev --quiet "${files[@]}"
