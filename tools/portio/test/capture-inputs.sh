#!/usr/bin/env bash
# `portio capture --data-in` end to end on the simulated port (run through
# scripts/with-test-env.sh, so VESKO_SIM_FILE and VESKO_PORT_ACCESS=sim are set). This script
# plays the device: it writes the byte the device drives, base + 0x400 of the simulated port
# space, with dd, as the README shows.
#
#   capture-inputs.sh PORTIO
set -uo pipefail
portio=$1

# shellcheck source-path=SCRIPTDIR source=sim-device.sh
source "$(dirname "$0")/sim-device.sh" capture-inputs

# D0 to D7 are the wires '"' to ')'; the last level of each, D7 first, as a number.
last_data() {
    awk '/^[01]["#$%&'"'"'()]$/ { level[substr($0, 2, 1)] = substr($0, 1, 1) }
         END { ids = ")('"'"'&%$#\""; v = 0
               for (i = 1; i <= 8; i++) v = v * 2 + level[substr(ids, i, 1)]; print v }' "$1"
}

# Waits until the capture has switched the port (bit 5 of the control byte and the PS/2 mode of
# the extended control register), at most 30 s: a loaded machine starts programs slowly.
wait_direction() {
    for _ in $(seq 300); do
        [ $(($(peek 890) & 32)) -eq "$1" ] && [ "$(peek $((888 + 0x402)))" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

run_capture() {
    local signal=$1 flags=$2 file=$3
    # shellcheck disable=SC2086  # no flags is no word
    "$portio" capture $flags --output "$file" 2>"$work/capture.err" &
    capture_pid=$!
    if [ -n "$flags" ]; then
        wait_direction 32 || fail "the capture did not switch the data lines to inputs: $(cat "$work/capture.err")"
    else
        sleep 0.3
    fi
    poke $((888 + 0x400)) 90
    if [ -n "$flags" ]; then
        # The capture writes what it recorded a few times a second; a loaded machine may take
        # longer to get there, so wait until the device's byte is in the file (at most 30 s).
        for _ in $(seq 300); do
            [ "$(last_data "$file" 2>/dev/null)" = 90 ] && break
            sleep 0.1
        done
    else
        sleep 0.3
    fi
    kill -"$signal" "$capture_pid"
    wait "$capture_pid"
    local rc=$?
    capture_pid=
    [ $rc -eq 0 ] || fail "portio capture $flags exited $rc after SIG$signal: $(cat "$work/capture.err")"
}

[ -e "$VESKO_SIM_FILE" ] || "$portio" capture --duration 0.01 --output "$work/init.vcd" 2>/dev/null
poke 888 165       # the port's own latch
poke 890 12        # control: nInit high, nSelectIn low, data lines outputs
poke $((888 + 0x400)) 0

# A port driving its lines records its latch whatever the device does.
run_capture INT "" "$work/out.vcd"
[ "$(last_data "$work/out.vcd")" = 165 ] || fail "without --data-in the capture recorded $(last_data "$work/out.vcd"), not the latch 165"

for signal in INT TERM; do
    poke $((888 + 0x400)) 0
    run_capture "$signal" --data-in "$work/in-$signal.vcd"
    got=$(last_data "$work/in-$signal.vcd")
    [ "$got" = 90 ] || fail "with --data-in the capture recorded $got, not the device's 90"
    [ "$(peek 890)" = 12 ] || fail "after SIG$signal the control byte is $(peek 890), not 12 as before"
    [ "$(peek $((888 + 0x402)))" = 0 ] || fail "after SIG$signal the port is left in mode $(peek $((888 + 0x402))), not SPP"
    [ "$(peek 888)" = 165 ] || fail "the latch changed to $(peek 888)"
done

# Released control lines: bits 0-3 at 0100 while it runs, as they were afterwards. The capture
# runs until it is stopped, so a slow machine cannot end it before the byte is seen.
"$portio" capture --control-in --duration 120 --output "$work/ctl.vcd" 2>"$work/capture.err" &
capture_pid=$!
for _ in $(seq 300); do
    [ "$(peek 890)" = 4 ] && break
    sleep 0.1
done
[ "$(peek 890)" = 4 ] || fail "--control-in left the control byte at $(peek 890), not 4"
kill -INT "$capture_pid"
wait "$capture_pid" || fail "the --control-in capture failed: $(cat "$work/capture.err")"
capture_pid=
[ "$(peek 890)" = 12 ] || fail "after --control-in the control byte is $(peek 890), not 12"
grep -q "not the pins" "$work/capture.err" || fail "the simulation's echoed control lines are not explained: $(cat "$work/capture.err")"
echo "capture inputs: the device's byte recorded with --data-in, the latch without; the port put back after SIGINT, SIGTERM and the end"
