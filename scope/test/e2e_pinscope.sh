#!/usr/bin/env bash
# End to end: the real pinscope on a private X server (with-xvfb.sh), found with xdotool and
# checked through screenshots.
#
#   e2e_pinscope.sh <pinscope program> <pinscope_probe program>
#
# Scenarios: no display; a base address that is no number; a capture file given on the command
# line drawn lane by lane as recorded; a file that is not there reported in a message box.
set -uo pipefail

pinscope=$1
probe=$2
: "${DISPLAY:?run through with-xvfb.sh}"
work=$(mktemp -d "${KIT_TEST_HOME:-${TMPDIR:-/tmp}}/pinscope-e2e.XXXXXX")
program=pinscope
# shellcheck source=scripts/e2e-window.sh
. "$(dirname "$0")/../../scripts/e2e-window.sh"

# Waits for a visible window whose title matches, and prints its id.
window_named() {
    timeout 15 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1
}

# ----- no display: one line that says so, status 1
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$pinscope" >"$work/stdout" 2>"$work/stderr"; then
    status=0
else
    status=$?
fi
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "no display: not one line on stderr"
grep -q '^pinscope: .*display' "$work/stderr" || fail "no display: the line does not say a display is missing"
echo "ok: without a display pinscope says so in one line and ends with status 1"

# ----- a base that is no port
if "$pinscope" --address 0x1000000 >"$work/stdout" 2>"$work/stderr"; then
    status=0
else
    status=$?
fi
[ "$status" -eq 2 ] || fail "bad address: exit status $status, expected 2"
grep -q '"0x1000000" is no port base' "$work/stderr" || fail "bad address: the reason is not given"
echo "ok: a base address out of range is refused with status 2"

# ----- a capture file given on the command line
"$probe" write "$work/hello.vcd" || fail "the capture file could not be written"
"$pinscope" "$work/hello.vcd" >"$work/stdout" 2>"$work/stderr" &
pid=$!
wid=$(window_named '^hello\.vcd - pinscope$')
[ -n "$wid" ] || fail "no window titled \"hello.vcd - pinscope\" appeared"
# The window paints once it is mapped; the check below fails on a picture taken too early, so
# it is repeated for a while.
deadline=$(($(date +%s) + 10))
until import -window "$wid" "$work/shot.png" 2>/dev/null &&
    "$probe" check "$work/shot.png" "$work/hello.vcd" >"$work/check" 2>&1; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the screenshot does not show the capture: $(cat "$work/check")"
    sleep 0.3
done
echo "ok: the capture is drawn as recorded ($(cat "$work/check"))"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""

# ----- a file that is not there: a message box with the reason
"$pinscope" "$work/missing.vcd" >"$work/stdout" 2>"$work/stderr" &
pid=$!
box=$(window_named '^Cannot open the file$')
[ -n "$box" ] || fail "a missing file: no message box titled \"Cannot open the file\""
echo "ok: a missing file is reported in a message box"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""
