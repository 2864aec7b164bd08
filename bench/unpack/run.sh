#!/usr/bin/env bash
# Extraction speed and memory of the package reader against dd.
#
#   bench/unpack/run.sh BUILD_DIR [SIZE_MIB...]      (default sizes: 1024 and 128)
#
# For each size: generates that much data in a temporary folder, packs it with mkpackage, then
# extracts the entry with the default chunk size (2048 bytes) and copies the same byte range with
# `dd bs=128K`, alternately, three times each, with the package in the page cache. Prints the
# best times, the speed ratio (reader / dd; goal >= 0.8) and the reader's peak resident memory,
# which should not grow with the entry's size. Build first with KIT_BENCH on (targets mkpackage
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

printf '%-8s %12s %12s %8s %14s\n' "MiB" "reader s" "dd s" "ratio" "reader peak"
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
  best_dd=""
  peak=0
  for _ in 1 2 3; do
    rm -f "$work/out/entry.bin" "$work/out/dd.bin"
    read -r seconds rss < <("$extract" "$work/bench.pac" "$work/out" entry.bin)
    [ "$rss" -gt "$peak" ] && peak=$rss
    if [ -z "$best_reader" ] || awk "BEGIN{exit !($seconds < $best_reader)}"; then
      best_reader=$seconds
    fi

    t0=$(now)
    dd if="$work/bench.pac" of="$work/out/dd.bin" bs=128K iflag=skip_bytes,count_bytes \
      skip="$offset" count="$bytes" status=none
    t1=$(now)
    seconds=$(awk "BEGIN{print $t1 - $t0}")
    if [ -z "$best_dd" ] || awk "BEGIN{exit !($seconds < $best_dd)}"; then
      best_dd=$seconds
    fi
  done
  cmp -s "$work/out/entry.bin" "$work/out/dd.bin" || { echo "run.sh: the copies differ" >&2; exit 1; }
  ratio=$(awk "BEGIN{printf \"%.2f\", $best_dd / $best_reader}")
  printf '%-8s %12.3f %12.3f %8s %10s KiB\n' "$mib" "$best_reader" "$best_dd" "$ratio" "$peak"
  rm -rf "$work/bench.pac" "$work/out"
done
echo "ratio = dd time / reader time (goal >= 0.8); peak = the reader's resident memory"
