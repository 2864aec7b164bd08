#!/usr/bin/env bash
# End to end: the real pinlark on a private X server (with-xvfb.sh), the port on the simulation
# (with-test-env.sh), driven with xdotool and watched through screenshots and the simulation file.
#
#   e2e_pinlark.sh <folder holding pinlark, olereg and VESKO.OCX> <pixelprobe program>
#
# Scenarios: no display; the component not registered; a start-up setting that is no number; a click on
# "[3]" that writes data 8 and lights pin 5; status 128 written into the simulation lighting only
# pin 11 of the status pins; "E&xit" and SIGTERM each writing only "SaveSettings" on a first run;
# a FIFO as the settings file refused without waiting and left as it is;
# "&Enter A Number" writing 77 to the data register and "&Change Port Location" moving the display
# to the port at 632; a resize from outside snapping back; keys and Toggle menu items repeated
# faster than the refresh, and held keys, each changing only the named line; Return and keypad Enter
# pressing the focused button.
set -uo pipefail

bin=$(cd "$1" && pwd)
probe=$2
: "${XDG_CONFIG_HOME:?run through with-test-env.sh}" "${VESKO_SIM_FILE:?}" "${DISPLAY:?}"
settings="$XDG_CONFIG_HOME/pinlark/Pinlark v1.0.ini"
work=$(mktemp -d "${TMPDIR:-/tmp}/pinlark-e2e.XXXXXX")
# shellcheck source=analyser/test/pinlark-ui.sh
. "$(dirname "$0")/pinlark-ui.sh"

program=pinlark
# shellcheck source=scripts/e2e-window.sh
. "$(dirname "$0")/../../scripts/e2e-window.sh"

register_byte() { od -An -tu1 -j"$1" -N1 "$VESKO_SIM_FILE" | tr -d ' '; }

poke_byte() {
    # shellcheck disable=SC2059  # the format is the octal escape of the byte to write
    printf "\\$(printf '%03o' "$2")" | dd of="$VESKO_SIM_FILE" bs=1 seek="$1" conv=notrunc status=none
}

settings_text() { [ -f "$settings" ] && tr '\n' '|' <"$settings"; }

# ----- no display: one line that says what to do, status 1, no abort and no window
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/pinlark" >"$work/stdout" 2>"$work/stderr"; then
    status=0
else
    status=$?
fi
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "no display: not one line on stderr"
grep -q '^pinlark: .*display' "$work/stderr" || fail "no display: the line does not say a display is missing"
grep -q 'xvfb-run' "$work/stderr" || fail "no display: the line does not name xvfb-run"
echo "ok: without a display pinlark says so in one line and ends with status 1"

# ----- the component is not registered
start_pinlark
xdotool key --window "$wid" Return
wait_exit
[ "$status" -ne 0 ] || fail "unregistered component: exit status 0"
grep -q 'VESKOLib.Vesko' "$work/stderr" || fail "unregistered component: class not named"
grep -q 'olereg .*VESKO.OCX' "$work/stderr" || fail "unregistered component: no register command"
echo "ok: unregistered component reported, status $status"

"$bin/olereg" "$bin/VESKO.OCX" >/dev/null || fail "olereg could not register VESKO.OCX"

# ----- a start-up setting that is no number
mkdir -p "$(dirname "$settings")"
printf '[Main]\nLeft=wide\n' >"$settings"
start_pinlark
xdotool key --window "$wid" Return
wait_exit
[ "$status" -ne 0 ] || fail "bad setting: exit status 0"
grep -q '"Left" holds "wide"' "$work/stderr" || fail "bad setting: key and text not named"
grep -qF "$settings" "$work/stderr" || fail "bad setting: settings file not named"
echo "ok: unusable setting reported, status $status"
rm -f "$settings"

# ----- first run: click "[3]", then status 128, then E&xit
start_pinlark
locate_client
[ "$(lit_pins)" = "14 17" ] || fail "first picture: lit pins $(lit_pins), expected 14 17"
# The probe watches pin 5 from before the click, so its own start does not count.
"$probe" wait "$(pin_point 5)" 00FF00 10000 >"$work/green" &
watcher=$!
sleep 1
t0=$(now_ms)
click_data_bit3
wait "$watcher" || fail "click on [3]: pin 5 never turned green"
[ "$(register_byte 888)" = 8 ] || fail "click on [3]: data register $(register_byte 888), expected 8"
echo "ok: click on [3] wrote 8; pin 5 green on the screen $(($(cat "$work/green") - t0)) ms after the click"

poke_byte 889 128
deadline=$(($(now_ms) + 5000))
until [ "$(lit_pins)" = "5 11 14 17" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "status 128: lit pins $(lit_pins), expected 5 11 14 17"
done
echo "ok: status 128 lights pin 11 alone among the status pins"

# A resize from outside (here a tool; a window manager may ignore the size limits too) snaps back.
locked_size=$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')
xdotool windowsize "$wid" 640 520
sleep 1
deadline=$(($(now_ms) + 5000))
until [ "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')" = "$locked_size" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "resized from outside to 640 x 520: stays $(xdotool getwindowgeometry "$wid" | grep Geometry)"
    sleep 0.05
done
echo "ok: a resize to 640 x 520 from outside snaps back to $locked_size"

xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
wait_exit
[ "$status" -eq 0 ] || fail "E&xit: status $status"
[ "$(settings_text)" = "[Main]|SaveSettings=0|" ] || fail "E&xit wrote: $(settings_text)"
echo "ok: E&xit wrote SaveSettings=0 and nothing else"

# ----- end of session by SIGTERM on a first run
rm -f "$settings"
start_pinlark
kill -TERM "$pid"
wait_exit
[ "$status" -eq 0 ] || fail "SIGTERM: status $status"
[ "$(settings_text)" = "[Main]|SaveSettings=0|" ] || fail "SIGTERM wrote: $(settings_text)"
echo "ok: SIGTERM wrote SaveSettings=0 and nothing else"

# ----- a FIFO as the settings file: the window opens with the defaults all the same, the refusal
# is said at start, and the FIFO is neither waited on nor replaced at the end
rm -f "$settings"
mkfifo "$settings"
start_pinlark
grep -q '^pinlark: the settings file is not read, the defaults are used: .* is a FIFO' \
    "$work/stderr" || fail "FIFO as the settings file: not said at start: $(cat "$work/stderr")"
kill -TERM "$pid"
wait_exit
[ "$status" -eq 1 ] || fail "FIFO as the settings file: status $status at the end, expected 1"
grep -q 'The settings could not be saved to .* is a FIFO' "$work/stderr" ||
    fail "FIFO as the settings file: the refused save is not said: $(cat "$work/stderr")"
[ -p "$settings" ] || fail "FIFO as the settings file: it was replaced"
rm -f "$settings"
echo "ok: a FIFO as the settings file is refused at start and left as it is"

# ----- the secondary windows: a whole data byte, then another port
rm -f "$settings"
poke_byte 888 0
poke_byte 889 0
start_pinlark
locate_client

# Keys go to the window that has the focus, and without a window manager nobody hands it to a
# new dialog, so each dialog is focused by hand once it shows.
open_dialog() {
    xdotool windowfocus --sync "$wid"
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key "$1"
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name "^$2\$" | head -n1)
    [ -n "$dialog" ] || fail "no window titled \"$2\" appeared"
    xdotool windowfocus --sync "$dialog"
}

open_dialog e "Enter A Binary Number"
xdotool type --delay 50 77
xdotool key Return
deadline=$(($(now_ms) + 5000))
until [ "$(register_byte 888)" = 77 ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "Enter A Number: data register $(register_byte 888), expected 77"
    sleep 0.05
done
echo "ok: \"&Enter A Number\" wrote 77 to the data register"

# 77 lights pins 2, 4, 5 and 8; the port at 632 holds 255, which would light all eight.
deadline=$(($(now_ms) + 5000))
until [ "$(lit_pins)" = "2 4 5 8 14 17" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "data 77: lit pins $(lit_pins), expected 2 4 5 8 14 17"
done
poke_byte 632 255
open_dialog c "Change Port Location"
# The focus starts on OK; Tab reaches Cancel, then LPT3, and Up moves to LPT2; Space picks it and
# Enter presses the default button.
xdotool key Tab Tab Up space
"$probe" wait "$(pin_point 3)" 00FF00 10000 >"$work/green" &
watcher=$!
sleep 1
t0=$(now_ms)
xdotool key Return
wait "$watcher" || fail "LPT2: pin 3 never turned green"
[ "$(lit_pins)" = "2 3 4 5 6 7 8 9 14 17" ] || fail "LPT2: lit pins $(lit_pins), expected 2-9 14 17"
echo "ok: \"LPT2 - 632\" shows the port at 632 $(($(cat "$work/green") - t0)) ms after OK"

kill -TERM "$pid"
wait_exit
[ "$status" -eq 0 ] || fail "SIGTERM after the dialogs: status $status"

# ----- toggles faster than the refresh, and Return on the buttons: each ends with only the named
# line changed. The keys go out 40 ms apart, well inside one 200 ms refresh.
rm -f "$settings"
poke_byte 888 0
poke_byte 890 196
start_pinlark
locate_client
deadline=$(($(now_ms) + 5000))
until [ "$(lit_pins)" = "14 16 17" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "control 196: lit pins $(lit_pins), expected 14 16 17"
done
xdotool windowfocus --sync "$wid"

# Waits until the refresh has certainly run, then compares a register with what it must hold.
expect_register() {
    sleep 0.5
    [ "$(register_byte "$1")" = "$2" ] || fail "$3: register $1 holds $(register_byte "$1"), expected $2"
    echo "ok: $3 leaves register $1 at $2"
}

xdotool key --delay 40 3 3
expect_register 888 0 "3 3 on data 0"
xdotool key --delay 40 l l
expect_register 890 196 "l l on control 196"
xdotool key --delay 40 3 4 3
expect_register 888 16 "3 4 3 on data 0"
poke_byte 888 0
sleep 0.5

# A held key repeats as the X server's auto-repeat makes it; it toggles its line once.
xdotool keydown 5
sleep 1.5
xdotool keyup 5
expect_register 888 32 "5 held for 1.5 s on data 0"
xdotool keydown s
sleep 1.5
xdotool keyup s
expect_register 890 204 "s held for 1.5 s on control 196"
poke_byte 888 0
poke_byte 890 196
sleep 0.5

# The Toggle menu at the same pace: Alt+T opens it, the item's access key chooses.
xdotool key --clearmodifiers --delay 40 alt+t 3 alt+t 3
expect_register 888 0 "\"&3 - Binary 8\" twice on data 0"
xdotool key --clearmodifiers --delay 40 alt+t i alt+t i
expect_register 890 196 "\"&Init\" twice on control 196"

# Return and keypad Enter press the focused button; the focus starts on Reset All, Tab reaches Set
# All.
poke_byte 888 165
xdotool key Tab Return
expect_register 888 255 "Return on Set All"
xdotool key Tab KP_Enter
expect_register 888 0 "keypad Enter on Reset All"
[ "$(register_byte 890)" = 196 ] || fail "the buttons changed control to $(register_byte 890)"

kill -TERM "$pid"
wait_exit
[ "$status" -eq 0 ] || fail "SIGTERM after the quick toggles: status $status"
