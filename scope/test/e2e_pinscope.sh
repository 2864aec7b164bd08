#!/usr/bin/env bash
# End to end: the real pinscope on a private X server (with-xvfb.sh), found with xdotool and
# checked through screenshots.
#
#   e2e_pinscope.sh <pinscope program> <pinscope_probe program> <printer capture with faults>
#
# Scenarios: no display; an unknown option; a base address that is no number; a capture file
# given on the command line drawn lane by lane as recorded; the cursors placed by clicks and moved
# by the edge keys; a printer capture's bytes, broken handshake rules and echoed lanes drawn where
# the decoding puts them; a logic analyser's file whose header assigns its channels to the port's
# lines decoded as it opens; other tools' files (picosecond and femtosecond ticks, a bus and a real,
# a thousand wires) drawn with the values they hold at given times; a file that is not there
# reported in a message box.
set -uo pipefail

pinscope=$1
probe=$2
faulty=$3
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
grep -q 'xvfb-run pinscope' "$work/stderr" || fail "no display: the advice does not name pinscope"
if grep -q pinlark "$work/stderr"; then fail "no display: the line names another program"; fi
echo "ok: without a display pinscope says so in one line and ends with status 1"

# ----- an unknown option: the usage and status 2
if "$pinscope" --bogus >"$work/stdout" 2>"$work/stderr"; then
    status=0
else
    status=$?
fi
[ "$status" -eq 2 ] || fail "unknown option: exit status $status, expected 2"
grep -q "^pinscope: Unknown option 'bogus'" "$work/stderr" || fail "unknown option: not named"
grep -q '^Usage: ' "$work/stderr" || fail "unknown option: no usage"
echo "ok: an unknown option is refused with the usage and status 2"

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

# ----- the cursors: clicks place them, the edge keys move them. "HELLO"'s nStrobe falls at 7, 27,
# 47, 67 and 87 us and rises 2 us later; nAck falls at 14, 34, 54, 74 and 94 us.
# Takes a screenshot until the probe's check passes, for a while.
until_shown() {
    local what=$1
    shift
    local deadline=$(($(date +%s) + 10))
    until import -window "$wid" "$work/shot.png" 2>/dev/null && "$probe" "$@" >"$work/check" 2>&1; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "$what: $(cat "$work/check")"
        sleep 0.3
    done
}
# A point on nStrobe's lane: "X Y" in the window.
point_at() {
    "$probe" where "$work/shot.png" "$work/hello.vcd" nStrobe "$1" || fail "no point for $1 ns"
}
read -r x y < <(point_at 31000)
xdotool mousemove --window "$wid" "$x" "$y" click 1
until_shown "a click far from an edge" cursor "$work/shot.png" "$work/hello.vcd" A 31000
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key bracketright
until_shown "] after a click on nStrobe's lane" cursor "$work/shot.png" "$work/hello.vcd" A 47000
echo "ok: a click places cursor A and ] moves it to the clicked line's next edge"
read -r x y < <(point_at 50000)
xdotool mousemove --window "$wid" "$x" "$y" click 3
until_shown "a right click" cursor "$work/shot.png" "$work/hello.vcd" B 50000
# nAck's fall, not nStrobe's next edge at 67 us.
xdotool key braceright
until_shown "} after a right click" cursor "$work/shot.png" "$work/hello.vcd" B 54000
until_shown "A after B moved" cursor "$work/shot.png" "$work/hello.vcd" A 47000
echo "ok: a right click places cursor B and } moves it to the next edge of any line"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""

# Opens FILE and checks its printer decoding as drawn: the probe's summary must begin with
# EXPECTED; WHAT names the scenario.
shows_decoded() {
    local file=$1 expected=$2 what=$3
    local name
    name=$(basename "$file")
    "$pinscope" "$file" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    wid=$(window_named "^${name//./\\.} - pinscope\$")
    [ -n "$wid" ] || fail "no window titled \"$name - pinscope\" appeared"
    until_shown "$what" decoded "$work/shot.png" "$file"
    grep -q "^$expected" "$work/check" || fail "$what: $(cat "$work/check")"
    echo "ok: $what ($(cat "$work/check"))"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    pid=""
}

# ----- a printer capture with a short strobe and data changing inside it: the bytes lane, the
# red marks at the two broken rules and the hatched echoed lanes
shows_decoded "$faulty" '2 bytes, 2 marks and 12 echoed lanes' \
    "a printer capture shows its bytes, its broken rules and its echoed lanes"

# ----- a logic analyser's file (channels STROBE, DATA0-7, BUSY, ACK on 1 us ticks) whose header
# assigns them to the port's lines, as Save As keeps it: decoded as it opens, 'H' and a strobe
# while Busy with the data changing inside it, 60 us long
assigned=$work/printer-assigned.vcd
{
    # shellcheck disable=SC2016 # the dollars are the file's keywords
    echo '$comment printer nStrobe=STROBE D0=DATA0 D1=DATA1 D2=DATA2 D3=DATA3 D4=DATA4 D5=DATA5 D6=DATA6 D7=DATA7 Busy=BUSY nAck=ACK $end'
    sed 's/^#20000$/#60/' "$(dirname "$faulty")/printer-lines.vcd"
} >"$assigned"
shows_decoded "$assigned" '2 bytes, 2 marks and 0 echoed lanes' \
    "a logic analyser's file with a printer assignment decodes as it opens"

# ----- other tools' files: each row is a file the probe writes, then times (the file's ticks)
# and the lanes' values the screenshot must show there. The clock toggles every 100 ticks; the bus
# holds A5 from 200 to 600 and x after it; "value" is a bus's or a real's text between its lines.
# The 1000-wire file shows its first lanes, s1 rising at 500 ns and s0 falling at 700 ns.
foreign_table=(
    "ps|150 clk=1 bus[7:0]=value vref=value|350 clk=1 bus[7:0]=value|450 clk=0|650 clk=0 bus[7:0]=x vref=value"
    "fs|150 clk=1 bus[7:0]=value vref=value|350 clk=1 bus[7:0]=value|450 clk=0|650 clk=0 bus[7:0]=x vref=value"
    "many|250 s0=1 s1=0 s2=0 s3=1|600 s0=1 s1=1 s3=1|850 s0=0 s1=1 s6=1 s7=0"
)
for row in "${foreign_table[@]}"; do
    IFS='|' read -r -a cells <<<"$row"
    kind=${cells[0]}
    "$probe" foreign "$kind" "$work/foreign-$kind.vcd" || fail "the $kind file could not be written"
    "$pinscope" "$work/foreign-$kind.vcd" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    wid=$(window_named "^foreign-$kind\.vcd - pinscope$")
    [ -n "$wid" ] || fail "no window titled \"foreign-$kind.vcd - pinscope\" appeared"
    for cell in "${cells[@]:1}"; do
        read -r -a args <<<"$cell"
        until_shown "the $kind file at ${args[0]}" values "$work/shot.png" "$work/foreign-$kind.vcd" "${args[@]}"
    done
    echo "ok: another tool's $kind file shows its lanes' values at $((${#cells[@]} - 1)) times"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    pid=""
done

# ----- a file that is not there: a message box with the reason
"$pinscope" "$work/missing.vcd" >"$work/stdout" 2>"$work/stderr" &
pid=$!
box=$(window_named '^Cannot open the file$')
[ -n "$box" ] || fail "a missing file: no message box titled \"Cannot open the file\""
echo "ok: a missing file is reported in a message box"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""
