#!/usr/bin/env bash
# Runs bench_livecapture on a private simulated port and X server: `portio capture` and the
# window's live capture, one after the other, each while the driver toggles D0, and prints the
# window's count of kept changes over the command's.
#
#   bash bench/livecapture/run.sh [build-dir (default build/dev)] [changes] [microseconds] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
shift || true
source "$root/bench/sim-env.sh"
bench_sim_env livecapture "$build" bench_livecapture portio portio_capture_driver
bash "$root/scripts/with-xvfb.sh" "$build/bin/bench_livecapture" "$build/bin/portio" \
  "$build/bin/portio_capture_driver" "$@"
