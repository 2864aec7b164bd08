#!/usr/bin/env bash
# Extraction speed and memory of the package reader against dd.
#
#   bench/unpack/run.sh BUILD_DIR [SIZE_MIB...]      (default sizes: 1024 and 128)
#
# For each size: generates that much data in a temporary folder, packs it with mkpackage, then
# extracts the entry with the default chunk size (2048 bytes) and copies the same byte range with
# `dd bs=128K conv=fsync` and with a plain `dd bs=128K`, in turn, three times each, with the
# package in the page cache. The extraction writes a new file, syncs it and renames it into place,
# so the fair baseline is the dd that syncs its copy too: the speed against it (dd+fsync time /
# reader time) is the goal, at least 1.0. The ratio against the plain dd, whose copy may still sit
# in the page cache when it ends, is printed beside it. Also prints the reader's peak resident
# memory, which should not grow with the entry's size. Build first with KIT_BENCH on (targets mkpackage
# and unpack_extract). Needs about three times the largest size in free space under TMPDIR.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SIZE_MIB...]}
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1024 128)
extract=$build/bin/unpack_extract
mkpackage=$build/bin/mkpackage
for tool in "$extract" "$mkpackage"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing; build it with KIT_BENCH on" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/unpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

printf '%-8s %10s %12s %8s %10s %8s %14s\n' "MiB" "reader s" "dd+fsync s" "goal" "dd s" \
  "vs dd" "reader peak"
# The best of the tries so far: best OLD NEW prints the smaller.
best() { if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi; }
# Seconds one dd of the entry's bytes takes, with the given extra dd arguments.
time_dd() {
  local t0 t1
  t0=$(now)
  dd if="$work/bench.pac" of="$work/out/dd.bin" bs=128K iflag=skip_bytes,count_bytes \
    skip="$offset" count="$bytes" status=none "$@"
  t1=$(now)
  awk "BEGIN{print $t1 - $t0}"
}
for mib in "${sizes[@]}"; do
  bytes=$((mib * 1024 * 1024))
  head -c "$bytes" /dev/urandom >"$work/entry.bin"
  "$mkpackage" "$work/bench.pac" "$work/entry.bin"
  rm -f "$work/entry.bin"
  # Header 7, count 1, one record of 5, the name "entry.bin" of 9: the data starts at 22.
  offset=22
  mkdir -p "$work/out"
  cat "$work/bench.pac" >/dev/null

  best_reader=""
  best_sync=""
  best_dd=""
  peak=0
  for _ in 1 2 3; do
    rm -f "$work/out/entry.bin" "$work/out/dd.bin"
    read -r seconds rss < <("$extract" "$work/bench.pac" "$work/out" entry.bin)
    [ "$rss" -gt "$peak" ] && peak=$rss
    best_reader=$(best "$best_reader" "$seconds")

    rm -f "$work/out/dd.bin"
    best_sync=$(best "$best_sync" "$(time_dd conv=fsync)")
    rm -f "$work/out/dd.bin"
    best_dd=$(best "$best_dd" "$(time_dd)")
  done
  cmp -s "$work/out/entry.bin" "$work/out/dd.bin" || { echo "run.sh: the copies differ" >&2; exit 1; }
  goal=$(awk "BEGIN{printf \"%.2f\", $best_sync / $best_reader}")
  ratio=$(awk "BEGIN{printf \"%.2f\", $best_dd / $best_reader}")
  printf '%-8s %10.3f %12.3f %8s %10.3f %8s %10s KiB\n' "$mib" "$best_reader" "$best_sync" \
    "$goal" "$best_dd" "$ratio" "$peak"
  rm -rf "$work/bench.pac" "$work/out"
done
echo "goal = dd+fsync time / reader time (goal >= 1.0: the reader syncs its file as dd conv=fsync does)"
echo "vs dd = plain dd time / reader time (dd's copy may still be in the page cache); peak = the reader's resident memory"
