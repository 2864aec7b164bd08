#!/usr/bin/env bash
# Drives the real Trevant program on a private X display with xdotool: type a package path,
# press "Initialise Package", see "Files in package: 3", pick the second file in the list,
# extract it, find it in the destination (the home folder) and remove it again.
# Arguments: the Trevant program, mkpackage, and the label probe.
set -euo pipefail
trevant=$1
mkpackage=$2
probe=$3

home=${KIT_TEST_HOME:?run through scripts/with-test-env.sh}
work=$(mktemp -d "${TMPDIR:-/tmp}/trevant-e2e.XXXXXX")
pid=""
finish() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "${KIT_KEEP_SCREENSHOTS:-}" ]; then
    echo "screenshots kept in $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

px() { echo $(( ($1 + 7) / 15 )); }  # twips to whole pixels, as the window lays itself out
click() {  # left, top, width, height of a control in twips
  xdotool mousemove --window "$wid" "$(px $(( $1 + $3 / 2 )))" "$(px $(( $2 + $4 / 2 )))" click 1
}
shot() { import -window "$wid" "$work/$1.png"; }
label_matches() {  # screenshot name, reference picture
  convert "$work/$1.png" -crop "$geometry" +repage "$work/$1-label.png"
  [ "$(compare -metric AE "$work/$1-label.png" "$2" null: 2>&1 || true)" = "0" ]
}
wait_for_box() {  # the id of the visible message box titled "Trevant"
  local box=""
  for _ in $(seq 1 100); do
    box=$(xdotool search --onlyvisible --name '^Trevant$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && { echo "$box"; return 0; }
    sleep 0.1
  done
  return 1
}
close_box() {
  xdotool windowfocus --sync "$1" key Return
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Trevant$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the message box did not close"
}

mkdir -p "$work/src/nested"
printf 'first file\n' >"$work/src/alpha.txt"
printf 'second file\n' >"$work/src/nested/beta.txt"
printf 'third file\n' >"$work/src/gamma.txt"
"$mkpackage" "$work/three.pac" "$work/src/alpha.txt" "$work/src/nested/beta.txt" \
  "$work/src/gamma.txt"
geometry=$("$probe" "Files in package: 3" "$work/three.png")
"$probe" "Files in package: 0" "$work/zero.png" >/dev/null

HOME=$home "$trevant" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^File UnPackager Test Application$' |
  head -n1) || fail "the window did not appear"
sleep 0.5

shot start
label_matches start "$work/zero.png" || fail "the status label does not start at 0"
label_matches start "$work/three.png" && fail "the label comparison cannot tell 0 from 3"

click 1080 120 3255 285                 # the package box
xdotool key ctrl+a
xdotool type --delay 5 "$work/three.pac"
click 1560 1320 1455 495                # Initialise Package
ok=""
for _ in $(seq 1 50); do
  shot opened
  if label_matches opened "$work/three.png"; then ok=1; break; fi
  sleep 0.1
done
[ -n "$ok" ] || fail "the status label does not read \"Files in package: 3\""

# The focus is on the button just pressed; two tabs reach the list, Down picks the second name.
xdotool key Tab Tab Down
click 1560 1920 1455 495                # Extract File
box=$(wait_for_box) || fail "no message after Extract File"
[ "$(cat "$home/beta.txt" 2>/dev/null)" = "second file" ] || fail "beta.txt was not extracted"
[ -e "$home/alpha.txt" ] && fail "alpha.txt was extracted although beta.txt was picked"
close_box "$box"

click 1560 2520 1455 495                # Remove File
box=$(wait_for_box) || fail "no message after Remove File"
[ -e "$home/beta.txt" ] && fail "beta.txt is still there after Remove File"
close_box "$box"
shot end

echo "trevant end-to-end: 1 passed, 0 failed"
