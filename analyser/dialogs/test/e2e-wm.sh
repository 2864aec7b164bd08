#!/usr/bin/env bash
# Where the secondary windows open on a real X server (run inside with-xvfb.sh, on a 1920 x 1080
# screen), first without a window manager and then under openbox, which frames each window: the
# window's outer top-left corner, its frame included, must be where the opening rule puts a window
# of that outer size. Without a window manager the outer size is the client size. Argument: the
# demo program. Exit status 77 when openbox is not installed.
set -uo pipefail
demo=$1
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
work=$(mktemp -d)
wm=""
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

read -r screen_w screen_h < <(xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')

# rule OUTER_W OUTER_H DIVISOR: the outer top-left corner the opening rule gives: centred across,
# the top (screen width - window width) / DIVISOR, each rounded to a pixel, then moved just far
# enough to lie on the screen.
rule() {
    awk -v W="$screen_w" -v H="$screen_h" -v w="$1" -v h="$2" -v d="$3" 'BEGIN {
        x = int((W - w) / 2 + 0.5); y = int((W - w) / d + 0.5)
        if (x + w > W) x = W - w; if (x < 0) x = 0
        if (y + h > H) y = H - h; if (y < 0) y = 0
        print x, y }'
}

# outer WIN: "X Y W H" of the window with its frame (none without a window manager).
outer() {
    local win=$1 l=0 r=0 t=0 b=0 extents
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    if [ -n "$extents" ]; then
        IFS=', ' read -r l r t b <<<"$extents"
    fi
    xwininfo -id "$win" | awk -v l="$l" -v r="$r" -v t="$t" -v b="$b" '
        /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /^  Width:/ {w=$2} /^  Height:/ {h=$2}
        END {print x - l, y - t, w + l + r, h + t + b}'
}

# check CASE WHAT TITLE DIVISOR FRAMED: opens the demo's window WHAT and waits up to 5 s for its
# outer corner to reach the rule's place (under a window manager the frame comes after the first
# placement, and the window is moved once it is known).
check() {
    local case=$1 what=$2 title=$3 divisor=$4 framed=$5 win got want x y w h
    "$demo" "$what" --stay >"$work/$case.out" 2>"$work/$case.err" &
    pid=$!
    win=$(xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1)
    if [ -z "$win" ]; then
        fail "$case: no window titled '$title'"
        return
    fi
    for _ in $(seq 1 50); do
        read -r x y w h < <(outer "$win")
        got="$x $y"
        want=$(rule "$w" "$h" "$divisor")
        if [ "$framed" = yes ] && ! xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= '; then
            got="no frame yet"
        fi
        [ "$got" = "$want" ] && break
        sleep 0.1
    done
    if [ "$got" = "$want" ]; then
        echo "ok: $case at $got (outer ${w}x$h)"
    else
        fail "$case: outer corner at $got, the rule gives $want for outer ${w}x$h; $(cat "$work/$case.err")"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

windows=(
    "form2|Change Port Location|2"
    "form3|Parallel Port Pin Readout|3.5"
    "form4|Enter A Binary Number|2"
    "about|About Pinlark v1.0|2"
)

for row in "${windows[@]}"; do
    IFS='|' read -r what title divisor <<<"$row"
    check "$what without a window manager" "$what" "$title" "$divisor" no
done

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
    || { echo "FAIL: openbox did not start: $(cat "$work/openbox.log")" >&2; exit 1; }

for row in "${windows[@]}"; do
    IFS='|' read -r what title divisor <<<"$row"
    check "$what under openbox" "$what" "$title" "$divisor" yes
done

[ "$failures" -eq 0 ]
