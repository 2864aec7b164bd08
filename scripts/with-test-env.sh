#!/usr/bin/env bash
# Runs one test command in a world of its own: a fresh temporary folder holds its settings and
# registry (XDG_CONFIG_HOME), its runtime folder and its simulated port space, so tests never touch
# the user's files and can run in parallel. The folder is removed afterwards unless KIT_KEEP_TEST_ENV
# is set.
set -uo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/kit-test.XXXXXX")
mkdir -p "$root/config" "$root/runtime" "$root/home"
chmod 700 "$root/runtime"
export XDG_CONFIG_HOME="$root/config"
export XDG_RUNTIME_DIR="$root/runtime"
export VESKO_SIM_FILE="$root/runtime/vesko-ports.sim"
export VESKO_PORT_ACCESS=sim
# A machine-wide registration installed on this machine must not leak into tests.
export VESKO_SYSTEM_REGISTRY="$root/system-registry"
export KIT_TEST_HOME="$root/home"
"$@"
rc=$?
if [ -z "${KIT_KEEP_TEST_ENV:-}" ]; then
  rm -rf "$root"
else
  echo "test environment kept in $root" >&2
fi
exit $rc
