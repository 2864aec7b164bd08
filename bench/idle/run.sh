#!/usr/bin/env bash
# Compares the CPU time of pinlark idling on the simulated port with that of a bare Qt window
# running a 200 ms timer, both started in the same run on one private X server, and prints the
# ratio. Goal: at most 1.2. Start-up is left out: CPU time is taken after a warm-up, then again at
# the end of the measured period.
#
#   bash bench/idle/run.sh [build-dir (default build/dev)] [seconds (default 20)]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
seconds=${2:-20}
warmup=2
for f in pinlark olereg VESKO.OCX idle_baseline; do
  if [ ! -e "$build/bin/$f" ]; then
    echo "idle bench: $build/bin/$f is missing; build first (cmake --build --preset dev)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pinlark-idle.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export VESKO_SIM_FILE="$scratch/runtime/vesko-ports.sim" VESKO_PORT_ACCESS=sim
"$build/bin/olereg" "$build/bin/VESKO.OCX" >/dev/null

measure() {
  # CPU time of a process in nanoseconds: schedstat when the kernel keeps it, else clock ticks.
  local pid=$1
  if [ -r "/proc/$pid/schedstat" ]; then
    cut -d' ' -f1 "/proc/$pid/schedstat"
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1e9 / hz }' "/proc/$pid/stat"
  fi
}

run() {
  "$build/bin/pinlark" &
  local p=$!
  "$build/bin/idle_baseline" &
  local b=$!
  sleep "$warmup"
  for pid in $p $b; do
    kill -0 "$pid" 2>/dev/null || { echo "idle bench: a program ended early" >&2; exit 1; }
  done
  local p0 b0 p1 b1
  p0=$(measure $p)
  b0=$(measure $b)
  sleep "$seconds"
  p1=$(measure $p)
  b1=$(measure $b)
  kill -TERM $p $b
  wait $p $b 2>/dev/null || true
  awk -v p=$((p1 - p0)) -v b=$((b1 - b0)) -v s="$seconds" 'BEGIN {
    printf "idle CPU over %d s: pinlark %.1f ms, bare Qt timer window %.1f ms\n", s, p / 1e6, b / 1e6
    if (b <= 0) { print "ratio: baseline used no measurable CPU time; run longer"; exit 0 }
    printf "ratio pinlark / baseline: %.2f (goal <= 1.2)\n", p / b
  }'
}
export -f run measure
export build seconds warmup
bash "$root/scripts/with-xvfb.sh" bash -c run
