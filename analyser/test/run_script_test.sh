#!/usr/bin/env bash
# scripts/run.sh, the newcomer's first run, on stand-ins: a copy of the script in a scratch tree
# whose install-deps, cmake, olereg and pinlark only write down how they were called, so the test
# installs nothing, builds nothing and opens no window.
#
#   run_script_test.sh <source folder>
#
# Scenarios: no display stops the script before anything runs, with a message saying how to get
# one; with a display (X11, Wayland, or a platform that needs none) the script builds only
# pinlark, VESKO and olereg, registers VESKO and starts pinlark on the simulation.
set -uo pipefail

src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/run-script-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/stderr" ] && sed 's/^/  run.sh stderr: /' "$work/stderr" >&2
    [ -f "$work/calls" ] && sed 's/^/  called: /' "$work/calls" >&2
    exit 1
}

# A stand-in that appends its name and arguments (and, for pinlark, the port access) to calls.
stub() {
    cat >"$1" <<STUB
#!/bin/sh
echo "$2 \$*\${VESKO_PORT_ACCESS:+ (port access \$VESKO_PORT_ACCESS)}" >>"$work/calls"
STUB
    chmod +x "$1"
}

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/dev/bin" "$work/stubs"
cp "$src/scripts/run.sh" "$tree/scripts/run.sh"
stub "$tree/scripts/install-deps.sh" install-deps
stub "$work/stubs/cmake" cmake
stub "$tree/build/dev/bin/olereg" olereg
stub "$tree/build/dev/bin/pinlark" pinlark

# Runs the copy with the given environment settings on top of one without any display.
run() {
    rm -f "$work/calls" "$work/stderr"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VESKO_PORT_ACCESS \
        PATH="$work/stubs:$PATH" "$@" bash "$tree/scripts/run.sh" >"$work/stdout" 2>"$work/stderr"
    status=$?
}

expected_calls="install-deps 
cmake --preset dev
cmake --build --preset dev --target pinlark VESKO olereg
olereg $tree/build/dev/bin/VESKO.OCX
pinlark  (port access sim)"

for no_display in "DISPLAY=" "QT_QPA_PLATFORM=xcb" "QT_QPA_PLATFORM=wayland"; do
    run "$no_display"
    [ "$status" -ne 0 ] || fail "$no_display: status 0 without a display"
    [ ! -e "$work/calls" ] || fail "$no_display: something ran before the display was checked"
    grep -q 'needs a display' "$work/stderr" || fail "$no_display: the message does not say a display is needed"
    grep -q 'desktop session' "$work/stderr" || fail "$no_display: the message does not name a desktop session"
    grep -q 'xvfb-run' "$work/stderr" || fail "$no_display: the message does not name xvfb-run"
    echo "ok: $no_display and no display server: stopped before building, status $status"
done

for display in "DISPLAY=:99" "WAYLAND_DISPLAY=wayland-0" "QT_QPA_PLATFORM=vnc" \
    "DISPLAY=:99 QT_QPA_PLATFORM=wayland;xcb"; do
    # shellcheck disable=SC2086  # one or two settings, split at the blank
    run $display
    [ "$status" -eq 0 ] || fail "$display: status $status"
    [ "$(cat "$work/calls")" = "$expected_calls" ] || fail "$display: not the expected calls"
    echo "ok: $display: builds only pinlark, VESKO and olereg, registers VESKO, starts pinlark"
done
