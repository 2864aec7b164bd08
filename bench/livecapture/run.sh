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
for f in bench_livecapture portio portio_capture_driver; do
  if [ ! -x "$build/bin/$f" ]; then
    echo "livecapture bench: $build/bin/$f is missing; build first (cmake --build --preset dev)" >&2
    exit 1
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/livecapture.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export VESKO_SIM_FILE="$scratch/runtime/vesko-ports.sim" VESKO_PORT_ACCESS=sim
bash "$root/scripts/with-xvfb.sh" "$build/bin/bench_livecapture" "$build/bin/portio" \
  "$build/bin/portio_capture_driver" "$@"
