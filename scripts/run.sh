#!/usr/bin/env bash
# Starts pinlark on the simulated printer port, on a fresh machine: installs the Debian packages,
# configures and builds everything (preset dev), registers the VESKO component for this user and
# starts build/dev/bin/pinlark with the port access set to the simulation for this run only
# (VESKO_PORT_ACCESS=sim; the user's registry value is left alone).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev

# The registry records the module by its full path.
build/dev/bin/olereg "$PWD/build/dev/bin/VESKO.OCX"

export VESKO_PORT_ACCESS=sim
exec build/dev/bin/pinlark
