#!/usr/bin/env bash
# portio selftest end to end on the simulated port, in the test's own registry and port space:
# the plug and faults are set through VESKO_SIM_PLUG, VESKO_SIM_STUCK and VESKO_SIM_SHORT (and
# once through the registry), and each run is judged by its exit status and the lines it prints.
set -uo pipefail
portio=$1
olereg=$2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Runs portio selftest with the given plug, stuck and short settings and further arguments;
# sets $out (stdout and stderr) and $rc.
selftest() {
  local plug=$1 stuck=$2 short=$3
  shift 3
  out=$(VESKO_SIM_PLUG=$plug VESKO_SIM_STUCK=$stuck VESKO_SIM_SHORT=$short \
    "$portio" selftest "$@" 2>&1)
  rc=$?
}

expect() {
  local want=$1 what=$2
  shift 2
  [ "$rc" -eq "$want" ] || fail "$what: exit status $rc, expected $want; it printed: $out"
  local line
  for line in "$@"; do
    grep -qF -- "$line" <<<"$out" || fail "$what: no line with '$line'; it printed: $out"
  done
}

# One byte of the simulated port space, as a number.
byte_at() {
  od -An -tu1 -j "$1" -N 1 "$VESKO_SIM_FILE" | tr -d ' '
}
set_byte() {
  printf '%b' "\\x$(printf '%02x' "$2")" | dd of="$VESKO_SIM_FILE" bs=1 seek="$1" conv=notrunc status=none
}

selftest A "" ""
expect 0 "plug A" "wiring A (detected)" "pin 2 (D0) -> pin 15 (nFault): pass" \
  "pin 6 (D4) -> pin 11 (Busy): pass" "All 5 pin pairs pass."
[ "$(grep -c ': pass, ' <<<"$out")" -eq 5 ] || fail "plug A: not five passing lines: $out"

# The port holds what it held before the test.
set_byte 888 165
set_byte 890 12
selftest B "" "" --wiring B
expect 0 "plug B" "wiring B:" "pin 16 (nInit) -> pin 10 (nAck): pass" "All 5 pin pairs pass."
if [ "$(byte_at 888)" != 165 ] || [ "$(byte_at 890)" != 12 ]; then
  fail "data and control after the test: $(byte_at 888) and $(byte_at 890), expected 165 and 12"
fi

selftest "" "" ""
expect 2 "no plug" "no loopback plug on the port at 888 (0x378)"
grep -q FAIL <<<"$out" && fail "no plug lists failed lines: $out"

# A wiring the user names is tested pair by pair: a dead port fails every pair (status 1, not 2),
# and a plug wired the other way is named as such.
selftest "" "" "" --wiring A
expect 1 "no plug as A" "wiring A:" "5 of 5 pin pairs fail: 2-15, 3-13, 4-12, 5-10, 6-11." \
  "No pair passes: check that a loopback plug wired as A"
grep -q "no loopback plug" <<<"$out" && fail "no plug as A says no plug instead of the pairs: $out"
selftest B "" "" --wiring A
expect 1 "plug B tested as A" "wiring A:" "All pairs of wiring B pass: the plug is wired as B."

selftest A "13:1" ""
expect 1 "plug A with pin 13 stuck high" \
  "pin 3 (D1) -> pin 13 (Select): FAIL, wrote 1 read 1, wrote 0 read 1: line 3-13 is stuck high" \
  "1 of 5 pin pairs fail: 3-13."

selftest B "10:0" "" --wiring b
expect 1 "plug B with pin 10 stuck low" "pin 16 (nInit) -> pin 10 (nAck): FAIL" "stuck low" \
  "1 of 5 pin pairs fail: 16-10."

selftest B "" "16-17"
expect 1 "plug B with pins 16 and 17 shorted" "wiring B (detected)" \
  "pin 16 (nInit) -> pin 10 (nAck): FAIL, wrote 1 read 0, wrote 0 read 0: line 16-10 is shorted with line 17-11" \
  "2 of 5 pin pairs fail: 16-10, 17-11."

selftest A "" "2-3"
expect 1 "plug A with pins 2 and 3 shorted" "line 2-15 is shorted with line 3-13" \
  "2 of 5 pin pairs fail: 2-15, 3-13."

# The other printer ports carry the plug too; a port that is none has no plug.
selftest A "" "" --address 0x278
expect 0 "plug A at 0x278" "port at 632 (0x278)" "All 5 pin pairs pass."
selftest A "" "" --address 0x300
expect 2 "plug A at 0x300, no printer port" "no loopback plug"

# A malformed setting and an unknown backend are port errors: status 1 and what to do.
selftest A "30:1" ""
expect 1 "stuck pin 30" "portio: Simulated port" "VESKO_SIM_STUCK" "pin 30 is not on the connector" \
  "PIN:LEVEL"
out=$(VESKO_PORT_ACCESS=lpt "$portio" selftest 2>&1)
rc=$?
expect 1 "unknown backend" "Unknown port access \"lpt\""

# The registry values count, and the environment wins over them.
"$olereg" --set 'HKCU\Software\VESKO' SimPlug B >/dev/null || fail "olereg --set SimPlug B"
"$olereg" --set 'HKCU\Software\VESKO' SimStuck 15:0 >/dev/null || fail "olereg --set SimStuck"
out=$("$portio" selftest 2>&1)
rc=$?
expect 1 "registry plug B with pin 15 stuck low" "wiring B (detected)" "1 of 5 pin pairs fail: 2-15."
# VESKO_SIM_PLUG wins; the empty VESKO_SIM_STUCK counts as unset, so SimStuck still holds.
selftest A "" ""
expect 1 "environment plug over the registry's" "wiring A (detected)" \
  "pin 2 (D0) -> pin 15 (nFault): FAIL" "1 of 5 pin pairs fail: 2-15."

echo "portio selftest end to end: 13 checks passed"
