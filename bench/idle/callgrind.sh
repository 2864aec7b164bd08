#!/usr/bin/env bash
# The steady measure behind the idle bench: pinlark and the bare Qt timer window, each under
# callgrind with its cache simulation, on one private X server and the simulated port. After a
# warm-up, the counts of the given seconds are divided by the ticks the 200 ms timer ran in them,
# which gives per tick the instructions, the first-level misses (instruction and data) and the
# last-level misses. Unlike the CPU time of run.sh these counts do not move with the load of the
# machine, so a change to the tick can be judged on a busy one. Needs valgrind.
#
#   bash bench/idle/callgrind.sh [build-dir (default build/dev)] [seconds (default 20)]
#
# IDLE_CALLGRIND_KEEP=folder keeps the two dumps there, for callgrind_annotate;
# IDLE_CALLGRIND_OPTIONS adds options to valgrind (--dump-instr=yes, for the code each tick runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
seconds=${2:-20}
command -v valgrind >/dev/null || {
  echo "idle callgrind: valgrind is missing; install it (apt-get install valgrind)" >&2
  exit 1
}
source "$root/bench/sim-env.sh"
bench_sim_env idle-callgrind "$build" pinlark olereg VESKO.OCX idle_baseline
"$build/bin/olereg" "$build/bin/VESKO.OCX" >/dev/null

# Per-tick figures from one callgrind dump: the totals over the calls QTimer::timerEvent got,
# the one timer both programs run while idle.
per_tick() {
  awk -v who="$2" '
    /^events:/ { for (i = 2; i <= NF; i++) ev[$i] = i - 1 }
    /^c?fn=\(/ {
      id = $1; sub(/^c?fn=/, "", id)
      name = $0; sub(/^c?fn=\([0-9]+\) ?/, "", name)
      if (name != "") names[id] = name
      callee = ($0 ~ /^cfn=/) ? names[id] : ""
      next
    }
    /^calls=/ {
      if (callee ~ /^QTimer::timerEvent\(/) { split($1, c, "="); ticks += c[2] }
      next
    }
    /^(summary|totals):/ { for (i = 2; i <= NF; i++) tot[i - 1] = $i }
    END {
      if (ticks == 0) { printf "%s: no tick was counted\n", who; exit 1 }
      ir = tot[ev["Ir"]]
      l1 = tot[ev["I1mr"]] + tot[ev["D1mr"]] + tot[ev["D1mw"]]
      ll = tot[ev["ILmr"]] + tot[ev["DLmr"]] + tot[ev["DLmw"]]
      printf "%-8s %5d ticks: %8.0f instructions, %6.1f L1 misses, %6.1f LL misses per tick\n",
        who, ticks, ir / ticks, l1 / ticks, ll / ticks
    }' "$1"
}

run() {
  local out=$scratch/out
  mkdir -p "$out"
  local pids=() p name extra=()
  read -ra extra <<<"${IDLE_CALLGRIND_OPTIONS:-}"
  for name in pinlark idle_baseline; do
    setarch "$(uname -m)" -R valgrind --tool=callgrind --instr-atstart=no --cache-sim=yes \
      "${extra[@]}" --callgrind-out-file="$out/$name.%p" "$build/bin/$name" 2>/dev/null &
    pids+=($!)
  done
  # Start-up under valgrind takes seconds; the ticks after it are what counts.
  sleep 15
  for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "idle callgrind: a program ended early" >&2; exit 1; }
    callgrind_control -i on "$p" >/dev/null 2>&1
  done
  sleep "$seconds"
  for p in "${pids[@]}"; do
    callgrind_control -d "$p" >/dev/null 2>&1
  done
  kill -TERM "${pids[@]}"
  wait "${pids[@]}" 2>/dev/null || true
  if [ -n "${IDLE_CALLGRIND_KEEP:-}" ]; then
    cp "$out"/*.1 "$IDLE_CALLGRIND_KEEP"/
  fi
  per_tick "$(ls "$out"/pinlark.*.1)" pinlark
  per_tick "$(ls "$out"/idle_baseline.*.1)" baseline
}
export -f run per_tick
export build seconds scratch
bash "$root/scripts/with-xvfb.sh" bash -c run
