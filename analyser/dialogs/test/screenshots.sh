#!/usr/bin/env bash
# Takes a picture of each secondary window on a private X server, for checking the layouts by eye.
# Usage: screenshots.sh <demo program> <output folder>
# Run it through scripts/with-xvfb.sh. Without a window manager the pictures show no title bars.
set -euo pipefail
demo=$1
out=$2
mkdir -p "$out"
shoot() {
    local name=$1 title=$2
    shift 2
    "$demo" "$@" --stay >/dev/null 2>&1 &
    local pid=$!
    local win
    win=$(xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1)
    sleep 0.5
    import -window "$win" "$out/$name.png"
    import -window root "$out/$name-screen.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$out/$name.png"
}
shoot form4 "Enter A Binary Number" form4
shoot form2 "Change Port Location" form2 888
shoot form3 "Parallel Port Pin Readout" form3
shoot about "About Pinlark v1.0" about
