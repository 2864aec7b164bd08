#!/usr/bin/env bash
# portio end to end, in the test's own registry and simulated port space:
# register VESKO with olereg, write a port in one process, read it back in another, unregister
# and see portio say that the class is not registered.
set -uo pipefail
portio=$1
olereg=$2
module=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$olereg" "$module" || fail "olereg $module"

"$portio" put 888 165 || fail "portio put 888 165"
got=$("$portio" get 888) || fail "portio get 888"
[ "$got" = "165" ] || fail "portio get 888 printed '$got', expected 165"

"$portio" put 0x379 0x1ff || fail "portio put 0x379 0x1ff"
got=$("$portio" get 889) || fail "portio get 889"
[ "$got" = "255" ] || fail "a byte write keeps the low 8 bits: got '$got', expected 255"

"$portio" put 890 0x1234 --bits 16 || fail "portio put 890 0x1234 --bits 16"
got=$("$portio" get 890 --bits 16) || fail "portio get 890 --bits 16"
[ "$got" = "4660" ] || fail "word read printed '$got', expected 4660"
got=$("$portio" get 891) || fail "portio get 891"
[ "$got" = "18" ] || fail "the high byte of the word lands at 891: got '$got', expected 18"

# A refused access: a word at the last port would reach past the port space.
err=$("$portio" get 65535 --bits 16 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "a refused access exits 1, got $rc"
echo "$err" | grep -q "65535" || fail "the refusal names the port: '$err'"

# The port listing needs no component and says either which ports there are or what to do.
listing=$(VESKO_PORT_ACCESS=auto "$portio" ports) || fail "portio ports"
echo "$listing" | grep -Eq "^parport[0-9]+  base |knows no parallel port" \
  || fail "portio ports printed: '$listing'"

# With the simulation chosen the listing names its ports and how it was chosen.
listing=$(VESKO_PORT_ACCESS=sim "$portio" ports) || fail "portio ports on the simulation"
for base in "888 (0x378)" "632 (0x278)" "956 (0x3bc)"; do
  echo "$listing" | grep -q "^simulated  base $base  served by sim" \
    || fail "portio ports on the simulation leaves out $base: '$listing'"
done
echo "$listing" | grep -q "VESKO_PORT_ACCESS=sim" || fail "the listing does not say how: '$listing'"
echo "$listing" | grep -q "knows no parallel port" && fail "the simulation is no missing port: '$listing'"

# A usage error exits 2 with the usage.
"$portio" get 888 --bits 32 >/dev/null 2>&1
[ $? -eq 2 ] || fail "a bad width is a usage error"

"$olereg" -u "$module" || fail "olereg -u $module"
err=$("$portio" get 888 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "portio on an unregistered class exits 1, got $rc"
echo "$err" | grep -q "VESKO.VeskoCtrl.1 is not registered" || fail "message names the class: '$err'"
echo "$err" | grep -q "olereg VESKO.OCX" || fail "message says how to register: '$err'"

echo "portio end to end: 7 checks passed"
