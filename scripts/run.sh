#!/usr/bin/env bash
# Starts pinlark on the simulated printer port, on a fresh machine: checks that there is a display
# to show it on, installs the Debian packages, configures (preset dev) and builds what the run
# needs - pinlark, the VESKO component and the register tool olereg, not the tests and benchmarks
# (scripts/test.sh builds those) - registers VESKO for this user and starts build/dev/bin/pinlark
# with the port access set to the simulation for this run only (VESKO_PORT_ACCESS=sim; the user's
# registry value is left alone).
set -euo pipefail
cd "$(dirname "$0")/.."

# pinlark opens a window: without a display, everything below would be done for nothing. A
# platform that needs no display server (QT_QPA_PLATFORM=vnc, for one) is left to pinlark, and so
# is a platform choice that does not fit the display that is set (pinlark names it itself).
no_display=
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  case "${QT_QPA_PLATFORM:-}" in
    "" | xcb* | wayland*) no_display=yes ;;
  esac
fi
if [ -n "$no_display" ]; then
  cat >&2 <<'MESSAGE'
run.sh: pinlark needs a display to show its window, and this session has none (DISPLAY and
WAYLAND_DISPLAY are not set). Nothing has been installed or built. Either
  - run this command in a terminal of a desktop session, or
  - run it on a virtual display: xvfb-run -a bash scripts/run.sh (Debian package xvfb).
MESSAGE
  exit 1
fi

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target pinlark VESKO olereg

# The registry records the module by its full path.
build/dev/bin/olereg "$PWD/build/dev/bin/VESKO.OCX"

export VESKO_PORT_ACCESS=sim
exec build/dev/bin/pinlark
