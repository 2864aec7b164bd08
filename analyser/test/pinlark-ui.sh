# Helpers for driving the real pinlark window with xdotool and reading its picture with the pixel
# probe; sourced by the end-to-end tests. The sourcing script sets `bin` (folder holding pinlark),
# `probe` (the pixelprobe program) and `work` (a scratch folder), defines `fail MESSAGE`, and may
# set PINLARK_UI_WAIT (seconds to wait for a window; slow machines such as an emulated guest need
# more than the default).
# shellcheck shell=bash
# shellcheck disable=SC2154  # bin, work and probe come from the sourcing script

pid=""
wid=""

now_ms() { echo $(($(date +%s%N) / 1000000)); }

start_pinlark() {
    "$bin/pinlark" 2>"$work/stderr" &
    pid=$!
    wid=$(timeout "${PINLARK_UI_WAIT:-15}" xdotool search --sync --onlyvisible \
        --name '^Pinlark v1\.0$' | head -n1)
    [ -n "$wid" ] || fail "no window titled \"Pinlark v1.0\" appeared"
}

# Waits for pinlark to end; sets status.
wait_exit() {
    local deadline=$(($(now_ms) + 10000))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "pinlark did not end"
        sleep 0.05
    done
    wait "$pid"
    # shellcheck disable=SC2034  # read by the sourcing script
    status=$?
    pid=""
}

# Hex colours of screen pixels, one per argument "x,y".
colours() { "$probe" sample "$@" || fail "cannot read the screen"; }

# The client area's top-left corner on the screen, found from the legend's green circle, whose
# centre lies 188,68 pixels into the client area (2760,960 twips plus half of 135). The legend is
# the only green in the window's upper half. A window that has just been mapped may not be painted
# yet, so the circle is looked for until the window wait has passed.
locate_client() {
    local centre deadline=$(($(now_ms) + ${PINLARK_UI_WAIT:-15} * 1000))
    until eval "$(xdotool getwindowgeometry --shell "$wid")" &&
        centre=$("$probe" find 00FF00 "$X" "$Y" "$WIDTH" $((HEIGHT / 2))); do
        [ "$(now_ms)" -lt "$deadline" ] || fail "legend circle not found"
        sleep 0.2
    done
    read -r cx cy <<<"$centre"
    client_x=$((cx - 188))
    client_y=$((cy - 68))
}

# Screen point at the centre of pin n's indicator.
pin_point() {
    local n=$1 tx ty
    if [ "$n" -le 13 ]; then
        tx=$((6240 - 480 * (n - 1))) ty=2280
    else
        tx=$((6000 - 480 * (n - 14))) ty=3360
    fi
    echo "$((client_x + (tx + 7) / 15 + 4)),$((client_y + (ty + 7) / 15 + 4))"
}

lit_pins() {
    local points=() n
    for n in $(seq 1 25); do points+=("$(pin_point "$n")"); done
    local i=1 lit=""
    for c in $(colours "${points[@]}"); do
        [ "$c" = "00FF00" ] && lit+="$i "
        i=$((i + 1))
    done
    echo "${lit% }"
}

# A click on the label "[3]", which toggles data bit 3 (pin 5).
click_data_bit3() { xdotool mousemove "$((client_x + 292))" "$((client_y + 120))" click 1; }
