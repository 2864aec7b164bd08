#!/usr/bin/env bash
# Compares the CPU time of pinlark idling on the simulated port with that of a bare Qt window
# running a 200 ms timer, both started in the same run on one private X server, and prints the
# ratio. Goal: at most 1.2. Start-up is left out: CPU time is taken after a warm-up. An idle tick
# costs about a tenth of a millisecond, so one scheduling hiccup of the machine moves a single
# window's ratio by a lot: the time is cut into rounds, each round's ratio is printed, and the
# median of them is the figure.
#
#   bash bench/idle/run.sh [build-dir (default build/dev)] [seconds (default 40)] [rounds (default 5)]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
seconds=${2:-40}
rounds=${3:-5}
warmup=2
source "$root/bench/sim-env.sh"
bench_sim_env idle "$build" pinlark olereg VESKO.OCX idle_baseline
"$build/bin/olereg" "$build/bin/VESKO.OCX" >/dev/null

measure() {
  # CPU time of a process, all its threads, in nanoseconds: schedstat when the kernel keeps it
  # (per thread: a toolkit's helper threads count too), else clock ticks.
  local pid=$1
  if [ -r "/proc/$pid/schedstat" ]; then
    cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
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
  local p0 b0 p1 b1 round ratios=()
  local each=$((seconds / rounds > 0 ? seconds / rounds : 1))
  for ((round = 1; round <= rounds; round++)); do
    p0=$(measure $p)
    b0=$(measure $b)
    sleep "$each"
    p1=$(measure $p)
    b1=$(measure $b)
    if [ $((b1 - b0)) -le 0 ]; then
      echo "round $round: the baseline used no measurable CPU time; give more seconds"
      continue
    fi
    ratios+=("$(awk -v p=$((p1 - p0)) -v b=$((b1 - b0)) 'BEGIN { printf "%.2f", p / b }')")
    awk -v r="$round" -v s="$each" -v p=$((p1 - p0)) -v b=$((b1 - b0)) 'BEGIN {
      printf "round %d, %d s: pinlark %.1f ms, bare Qt timer window %.1f ms, ratio %.2f\n", r, s, p / 1e6, b / 1e6, p / b
    }'
  done
  kill -TERM $p $b
  wait $p $b 2>/dev/null || true
  if [ "${#ratios[@]}" -eq 0 ]; then
    echo "ratio: no round measured; give more seconds"
    return 0
  fi
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "ratio pinlark / baseline, median of %d rounds: %.2f (goal <= 1.2)\n", NR, m
  }'
}
export -f run measure
export build seconds warmup rounds
bash "$root/scripts/with-xvfb.sh" bash -c run
