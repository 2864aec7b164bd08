#!/usr/bin/env bash
# End to end under a private X server: ctlhost creates VESKO.VeskoCtrl.1, Address is set to 632
# through the property list, the state is saved, a fresh control replaces it, the state file is
# loaded and saved again, and both files must hold Address 632. With a folder as the fourth
# argument it also leaves screenshots of the window, the About box and the property frame there.
#   e2e.sh CTLHOST VESKO.OCX OLEREG [SCREENSHOT_DIR]     (run inside scripts/with-xvfb.sh)
set -euo pipefail
ctlhost=$1 module=$2 olereg=$3 shots=${4:-}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$olereg" "$module" >/dev/null
"$ctlhost" &
pid=$!
win=$(xdotool search --sync --name "Control Test Container" | head -n1)
xdotool windowfocus --sync "$win"
sleep 0.5

key() { xdotool key --window "$win" --clearmodifiers "$@"; sleep 0.3; }
typeit() { xdotool type --window "$win" --delay 20 "$1"; sleep 0.3; }
shot() { [ -n "$shots" ] && import -window root "$shots/$1.png" || true; }

key alt+t ctrl+a
typeit "VESKO.VeskoCtrl.1"
key alt+c
key alt+p Home
typeit "Address"
key alt+v ctrl+a
typeit "632"
key Return
key alt+f ctrl+a
typeit "$work/a.ctl"
key alt+s
shot ctlhost

if [ -n "$shots" ]; then
  key alt+i
  sleep 1
  shot aboutbox
  xdotool key --clearmodifiers Escape
  sleep 0.5
  xdotool windowfocus --sync "$win"
  key alt+o
  sleep 1
  shot propertyframe
  xdotool key --clearmodifiers Escape
  sleep 0.5
  xdotool windowfocus --sync "$win"
fi

key alt+c        # a fresh control: Address back to 888
key alt+l        # the saved state replaces it
key alt+f ctrl+a
typeit "$work/b.ctl"
key alt+s

address() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
head = data.split(b"\n", 3)
assert head[0] == b"KCTLSTATE 1", head[0]
state = head[3]
assert len(state) == int(head[2]) == 22, len(state)
print(struct.unpack_from("<i", state, 16)[0])
PY
}
for f in a b; do
  [ -f "$work/$f.ctl" ] || { echo "ctlhost did not write $f.ctl" >&2; exit 1; }
done
a=$(address "$work/a.ctl")
b=$(address "$work/b.ctl")
echo "saved Address $a, after reload $b"
[ "$a" = 632 ] && [ "$b" = 632 ] && cmp -s "$work/a.ctl" "$work/b.ctl"
