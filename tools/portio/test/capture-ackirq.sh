#!/usr/bin/env bash
# `portio capture --ack-irq` end to end on the simulated port (run through
# scripts/with-test-env.sh, so VESKO_SIM_FILE and VESKO_PORT_ACCESS=sim are set). This script
# plays the device: it raises interrupts of the port at 888 by adding to their count, the byte at
# base + 0x404 of the simulated port space, without ever showing nAck low in the status register:
# pulses too short for any poll to see. The capture samples slowly (--rate 50) and must still
# hold every one, as one nAck pulse each; and the refusals say what to do.
#
#   capture-ackirq.sh PORTIO
set -uo pipefail
portio=$1

# shellcheck source-path=SCRIPTDIR source=sim-device.sh
source "$(dirname "$0")/sim-device.sh" capture-ackirq

count_at=$((888 + 0x404))
raise() { poke "$count_at" $((($(peek "$count_at") + $1) % 256)); }

# The port's status byte: Busy high (inverted bit 7 clear), nAck (bit 6) high, so a polled nAck
# would show nothing.
if [ ! -e "$VESKO_SIM_FILE" ]; then
    (umask 077 && mkdir -p "$(dirname "$VESKO_SIM_FILE")" && head -c 65536 /dev/zero >"$VESKO_SIM_FILE")
fi
poke 889 64
poke "$count_at" 250 # raised before the capture: not its pulses

# The nAck wire's id, and how many times it fell and rose after the first levels.
edges() {
    awk -v id="$(sed -n 's/^\$var wire 1 \(.\) nAck \$end$/\1/p' "$1")" '
        /^\$dumpvars/ { first = 1; next } first && /^\$end/ { first = 0; on = 1; next }
        on && $0 == "0" id { falls++ } on && $0 == "1" id { rises++ }
        END { print falls + 0, rises + 0 }' "$1"
}

file=$work/ack.vcd
"$portio" capture --ack-irq --rate 50 --output "$file" 2>"$work/capture.err" &
capture_pid=$!
for _ in $(seq 50); do
    [ -s "$file" ] && break
    sleep 0.1
done
[ -s "$file" ] || fail "the capture did not begin: $(cat "$work/capture.err")"
# 30 interrupts: one at a time, then several between two samples, across the count's wrap.
sent=0
for n in 1 1 1 2 3 1 5 1 4 1 1 8 1; do
    raise "$n"
    sent=$((sent + n))
    sleep 0.03
done
sleep 0.2
kill -INT "$capture_pid"
wait "$capture_pid"
rc=$?
capture_pid=
[ "$rc" -eq 0 ] || fail "the capture ended with status $rc: $(cat "$work/capture.err")"
read -r falls rises <<<"$(edges "$file")"
[ "$falls" -eq "$sent" ] && [ "$rises" -eq "$sent" ] ||
    fail "$sent interrupts raised, the file's nAck falls $falls and rises $rises times: $(cat "$file")"
grep -q '^\$comment nAck is interrupt-timed' "$file" || fail "no comment says nAck is interrupt-timed"
grep -q '^\$comment nAck interrupt-timed \$end' "$file" || fail "the nAck wire is not marked"
grep -q "^\$comment achieved rate .*, $sent interrupts recorded as nAck pulses *\$end" "$file" ||
    fail "the summary in the file lacks the interrupts: $(grep achieved "$file")"
grep -q "gaps\? longer than twice the typical 20000000 ns" "$work/capture.err" ||
    fail "the summary lacks the count of long gaps: $(cat "$work/capture.err")"
grep -q "^portio: $sent interrupts recorded as nAck pulses" "$work/capture.err" ||
    fail "the summary lacks the interrupts: $(cat "$work/capture.err")"

# Refusals, each before any file is made.
refused() {
    local want=$1
    shift
    rm -f "$work/refused.vcd"
    out=$("$portio" capture "$@" --output "$work/refused.vcd" 2>&1)
    rc=$?
    [ "$rc" -ne 0 ] || fail "capture $* was not refused"
    grep -qF -- "$want" <<<"$out" || fail "capture $* says \"$out\", not \"$want\""
    [ ! -e "$work/refused.vcd" ] || fail "capture $* left a file"
}
refused "only the simulated printer ports" --ack-irq --address 0x3F8 --duration 1
refused "trigger on another line" --ack-irq --trigger nAck=fall --duration 1
refused "--ack-irq takes no value" --ack-irq=1 --duration 1
echo "ok: $sent interrupts, each one nAck pulse in the file; refusals as expected"
