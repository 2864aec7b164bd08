#!/usr/bin/env bash
# Drives the secondary windows through the real X server with xdotool (run inside with-xvfb.sh):
# keys typed into the number dialog, the port dialog's Tab and Escape handling, Enter in the pin
# readout and About. Argument: the demo program.
set -uo pipefail
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# start NAME TITLE ARGS...: runs the demo in the background and waits for its window.
start() {
    local name=$1 title=$2
    shift 2
    "$demo" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    win=$(xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1)
    if [ -z "$win" ]; then
        fail "$name: no window titled '$title'"
        return 1
    fi
    xdotool windowfocus --sync "$win"
    sleep 0.3
}

# finish NAME EXPECTED: waits up to 5 s for the demo to end, then compares its output.
finish() {
    local name=$1 expected=$2
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
        fail "$name: window still up; output: $(cat "$work/$name.out")"
        return
    fi
    wait "$pid" 2>/dev/null
    local got
    got=$(cat "$work/$name.out")
    if [ "$got" != "$expected" ]; then
        fail "$name: expected '$expected', got '$got' $(cat "$work/$name.err")"
    else
        echo "ok: $name"
    fi
}

# 77 and Enter reach the data port as typed.
if start number_typed "Enter A Binary Number" form4; then
    xdotool type --delay 60 77
    xdotool key Return
    finish number_typed "written 77"
fi

# A refused entry brings the message; after OK the typed text replaces the selected one.
if start number_refused "Enter A Binary Number" form4; then
    xdotool type --delay 60 abc
    xdotool key Return
    box=$(xdotool search --sync --onlyvisible --name '^Pinlark v1.0$' | head -n1)
    if [ -n "$box" ]; then
        xdotool windowfocus --sync "$box"
        sleep 0.3
        xdotool key Return
        sleep 0.3
        xdotool windowfocus --sync "$win"
        sleep 0.3
        xdotool type --delay 60 12
        xdotool key Return
    else
        fail "number_refused: no message box"
    fi
    finish number_refused "written 12"
fi

# Escape in the text box writes nothing.
if start number_escape "Enter A Binary Number" form4; then
    xdotool type --delay 60 5
    xdotool key Escape
    finish number_escape ""
fi

# From OK, Tab Tab reaches LPT3; Space selects it, Enter presses the default OK.
if start port_choice "Change Port Location" form2 888; then
    xdotool key Tab Tab space Return
    finish port_choice "lblPort 956"
fi

# Up moves from LPT3 to LPT2 (Qt selects on arrows only when the option left was the selected
# one), Space selects it, Enter presses OK.
if start port_arrow "Change Port Location" form2 888; then
    xdotool key Tab Tab Up space Return
    finish port_arrow "lblPort 632"
fi

# Escape on an option does nothing; back on Cancel (Shift+Tab) it hides with no change.
if start port_escape "Change Port Location" form2 632; then
    xdotool key Tab Tab space Escape
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "port_escape: Escape on an option closed the dialog"
    xdotool key shift+Tab Escape
    finish port_escape "lblPort 632"
fi

if start readout_enter "Parallel Port Pin Readout" form3; then
    xdotool key Return
    finish readout_enter "hidden"
fi

if start about_enter "About Pinlark v1.0" about; then
    xdotool key Return
    finish about_enter "unloaded"
fi

if start about_escape "About Pinlark v1.0" about; then
    xdotool key Escape
    finish about_escape "hidden"
fi

exit $((failures > 0))
