#!/usr/bin/env bash
# Writes the saved-state seed corpus: the three states pinlark's Form1 stores for its port
# controls, a fresh control's state, states with a container's data behind them, and states cut
# short. The files are committed; run this again only to change the seeds.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus}
mkdir -p "$out"

byte() { printf "\\$(printf '%03o' "$1")"; }
le() {  # VALUE WIDTH: little-endian, two's complement
  local v=$(( $1 & ((1 << ($2 * 8)) - 1) )) i
  for (( i = 0; i < $2; i++ )); do byte $(( (v >> (8 * i)) & 255 )); done
}
# state FILE VERSION EXTENT_X EXTENT_Y MASK ADDRESS BITS
state() {
  { le "$2" 4; le "$3" 4; le "$4" 4; le "$5" 4; le "$6" 4; le "$7" 2; } >"$out/$1"
}

state form1-data-port.state 0x10000 1296 450 0 888 8
state form1-status-port.state 0x10000 1296 450 0 889 8
state form1-control-port.state 0x10000 1296 450 0 890 8
state fresh-control.state 0x10000 635 582 0 888 8
state old-version-with-mask.state 0x00001 0 0 -1 -1 16
state odd-width.state 0x10000 -5 70000 7 66424 -32768
{ cat "$out/form1-data-port.state"; printf 'container data'; } >"$out/container-data-behind.state"
head -c 21 "$out/form1-data-port.state" >"$out/cut-by-one.state"
head -c 4 "$out/form1-data-port.state" >"$out/version-only.state"
: >"$out/empty.state"
