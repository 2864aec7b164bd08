#!/usr/bin/env bash
# The quick loop while changing code: an incremental dev build, the tests of the layers that the
# change touches, and clang-tidy on the changed .cpp files. The whole run is scripts/test.sh.
#
#   scripts/check.sh [BASE]
#
# The change is what differs from BASE (default HEAD: what is not committed yet), plus files git
# does not know yet. A file's layer is the LAYER its nearest folder's tests are registered under;
# a change to port access or capture also runs the QEMU guest (layer vm), a fuzz entry its corpus
# replay (layer fuzz), and a file outside every layer (a script, the top CMake files) every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
base=${1:-HEAD}
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
  echo "check: $base is not a commit; give a branch, tag or commit to compare with" >&2
  exit 2
fi

mapfile -t changed < <({
  git diff --name-only "$base" --
  git ls-files --others --exclude-standard
} | sort -u)
if [ ${#changed[@]} -eq 0 ]; then
  echo "check: nothing differs from $base"
  exit 0
fi

# The layer of one file, from the kit_add_test calls nearest to it; empty when it has none.
layer_of() {
  local dir
  dir=$(dirname "$1")
  while [ "$dir" != . ] && [ "$dir" != / ]; do
    local found
    found=$(sed -n 's/.*LAYER \([a-z_]*\).*/\1/p' "$dir/test/CMakeLists.txt" "$dir/CMakeLists.txt" \
      2>/dev/null | sort -u)
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
    dir=$(dirname "$dir")
  done
}

everything=""
layers=()
for f in "${changed[@]}"; do
  l=$(layer_of "$f")
  if [ -z "$l" ]; then
    everything="$f"
    break
  fi
  mapfile -t -O "${#layers[@]}" layers <<<"$l"
  case " $l " in *" portio "* | *" portchoice "* | *" capture "*) layers+=(vm) ;; esac
  case "$f" in */fuzz/*) layers+=(fuzz) ;; esac
done

[ -f build/dev/build.ninja ] || cmake --preset dev
cmake --build --preset dev

if [ -n "$everything" ]; then
  echo "check: $everything lies outside every layer, so every test runs"
  ctest --preset dev
else
  pattern=$(printf '%s\n' "${layers[@]}" | sort -u | paste -sd '|')
  echo "check: testing the layers $pattern"
  ctest --preset dev -L "^($pattern)\$"
fi

cpps=()
for f in "${changed[@]}"; do
  case "$f" in
  tests/layout/fixture/*) ;; # planted faults, never compiled
  *.cpp) [ -f "$f" ] && cpps+=("$f") ;;
  esac
done
if [ ${#cpps[@]} -gt 0 ]; then
  bash scripts/tidy.sh build/dev "${cpps[@]}"
fi
