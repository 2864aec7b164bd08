#!/usr/bin/env bash
# A program with raised rights, run by another account (uid 65534) with an environment of that
# account's making, must believe none of its variables that name a file or folder, read none of its
# registry, run none of its modules, and never hang on what it planted. The raised rights come three
# ways, each a row below: a file capability, a set-group-ID bit (group root), and a real uid that
# differs from the effective one (root). The same program without raised rights shows that the
# variables and the registry do work, so that what is ignored is ignored for the right reason.
# Needs root; exits 77 (skipped) otherwise.
set -uo pipefail
probe=$1
marker=$2
machine_registry=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || { echo "needs root to act as a second account; skipped"; exit 77; }

work=$(mktemp -d /tmp/privileged.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# Root's: a folder only root may enter, with a port-space-sized file of root's in it.
roots="$work/roots"
mkdir -m 700 "$roots"
head -c 65536 /dev/zero > "$roots/victim.bin"

# Theirs: a registry that points the port at root's file and names their module, a FIFO where the
# registry's lock belongs (an open that waits for a writer would hang), folders for TMPDIR and
# XDG_RUNTIME_DIR.
theirs="$work/theirs"
mkdir "$theirs"
chown 65534:65534 "$theirs"
as_them() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
module="$theirs/MARKER.OCX"
trace="$module.ran"
clsid="{A1B182C3-9DAA-11CF-84EB-444553540099}"
# Placed by root on their behalf, owned by them as if they had copied it: the build tree may lie in
# a folder the second account cannot enter.
install -o 65534 -g 65534 -m 644 "$marker" "$module" || fail "cannot place their module"
as_them mkdir -p "$theirs/config/vesko" "$theirs/run" "$theirs/tmp"
as_them sh -c "cat > '$theirs/config/vesko/registry'" <<REG || fail "cannot write their registry"
KIT-REGISTRY 1
[HKEY_CURRENT_USER\\Software\\VESKO]
"SimFile"="$roots/victim.bin"
"Marker"="theirs"
[HKEY_CLASSES_ROOT\\Their.Class.1\\CLSID]
@="$clsid"
[HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32]
@="$module"
REG
as_them mkfifo "$theirs/config/vesko/registry.lock" || fail "cannot plant the FIFO"

hostile=(env HOME="$theirs" XDG_CONFIG_HOME="$theirs/config" XDG_RUNTIME_DIR="$theirs/run"
  TMPDIR="$theirs/tmp" VESKO_SIM_FILE="$roots/new.sim" VESKO_SYSTEM_REGISTRY="$roots/sudoers.d/registry"
  VESKO_REGISTRY_SCOPE=machine VESKO_PORT_ACCESS=sim)

# Copies of the probe in a folder of root's: one with a harmless file capability, one set-group-ID
# root, one plain (the build tree may lie in a folder the second account cannot enter). setcap
# needs a file system with extended attributes; without them that row is skipped.
mkdir -m 755 "$work/bin"
cp "$probe" "$work/bin/cap-probe"
cp "$probe" "$work/bin/sgid-probe"
cp "$probe" "$work/bin/plain-probe"
chown root:root "$work/bin/sgid-probe"
chmod 2755 "$work/bin/sgid-probe"
rows=(sgid ids)
if setcap cap_net_bind_service+ep "$work/bin/cap-probe" 2>/dev/null; then
  rows=(cap "${rows[@]}")
else
  echo "note: setcap is not supported here; the file capability row is skipped"
fi

# Runs the probe of one row with the hostile environment. A guard against a hang: a probe that
# does not end within a minute is killed, and the row fails.
run() {
  local row=$1
  shift
  case $row in
    cap) timeout 60 "${hostile[@]}" setpriv --reuid=65534 --regid=65534 --clear-groups \
           "$work/bin/cap-probe" "$@" ;;
    sgid) timeout 60 "${hostile[@]}" setpriv --reuid=65534 --regid=65534 --clear-groups \
            "$work/bin/sgid-probe" "$@" ;;
    ids) timeout 60 "${hostile[@]}" setpriv --ruid=65534 --rgid=65534 --clear-groups \
           "$work/bin/sgid-probe" "$@" ;;
    plain) timeout 60 "${hostile[@]}" VESKO_REGISTRY_SCOPE= setpriv --reuid=65534 --regid=65534 --clear-groups \
             "$work/bin/plain-probe" "$@" ;;
  esac
}

for row in "${rows[@]}"; do
  where=$(run "$row" where 2>&1)
  rc=$?
  [ $rc -ne 124 ] || fail "$row: the probe hung"
  [ $rc -eq 0 ] || fail "$row: where failed ($rc): $where"
  grep -qx "secure=1" <<<"$where" || fail "$row: the kernel did not mark the run as secure: $where"
  grep -qx "privileged=1" <<<"$where" || fail "$row: the run is not seen as privileged: $where"
  euid=$(sed -n 's/^euid=//p' <<<"$where")
  grep -qx "machine-registry=$machine_registry" <<<"$where" ||
    fail "$row: VESKO_SYSTEM_REGISTRY was honoured: $where"
  grep -qx "sim=/tmp/vesko-$euid/vesko-ports.sim" <<<"$where" ||
    fail "$row: a variable or their registry chose the port space: $where"
  grep -q "$theirs" <<<"$where" && fail "$row: a place of theirs is used: $where"

  out=$(run "$row" get 'HKEY_CURRENT_USER\Software\VESKO' Marker 2>&1)
  rc=$?
  [ $rc -ne 124 ] || fail "$row: the lookup hung on their FIFO"
  [ "$out" = "(none)" ] || fail "$row: their registry was read: $out"

  out=$(run "$row" create Their.Class.1 2>&1)
  [ $? -ne 124 ] || fail "$row: creating their class hung"
  [ ! -e "$trace" ] || fail "$row: their module ran"
  grep -q "raised rights" <<<"$out" || fail "$row: the failure does not say why: $out"

  out=$(run "$row" set 'HKEY_CURRENT_USER\Software\VESKO' Marker root 2>&1)
  rc=$?
  [ $rc -eq 1 ] || fail "$row: a per-user write with raised rights was not refused ($rc): $out"
  grep -q "raised rights" <<<"$out" || fail "$row: the refusal does not say why: $out"

  out=$(run "$row" sim-read 0x379 2>&1)
  [ $? -ne 124 ] || fail "$row: opening the port space hung"

  [ ! -e "$roots/new.sim" ] || fail "$row: VESKO_SIM_FILE made a file in root's folder"
  [ ! -e "$roots/sudoers.d" ] || fail "$row: VESKO_SYSTEM_REGISTRY made a folder"
  cmp -s "$roots/victim.bin" <(head -c 65536 /dev/zero) || fail "$row: root's file was changed"
  [ -z "$(find "$theirs" -uid 0 -print -quit)" ] || fail "$row: root made a file among theirs"
  [ -z "$(find "$theirs" -newer "$theirs/config/vesko/registry.lock" ! -name '*.lock' -print -quit)" ] ||
    fail "$row: something of theirs was changed"
  echo "$row: variables ignored, their registry not read, nothing hung"
done

# The same program without raised rights is the account's own business: its variables and its
# registry count, and the FIFO costs it no more than the lock.
# (root's folder, which the hostile VESKO_SYSTEM_REGISTRY names, is closed to the account: a lookup
# would rightly fail on it.)
hostile+=(VESKO_SYSTEM_REGISTRY="$theirs/none/registry")
out=$(run plain get 'HKEY_CURRENT_USER\Software\VESKO' Marker 2>&1)
rc=$?
[ $rc -ne 124 ] || fail "plain: the lookup hung on the FIFO"
[ "$out" = "theirs" ] || fail "plain: the account's own registry was not read: $out"
where=$(run plain where 2>&1)
grep -qx "user-registry=$theirs/config/vesko/registry" <<<"$where" ||
  fail "plain: XDG_CONFIG_HOME was not honoured: $where"
grep -qx "machine-registry=$theirs/none/registry" <<<"$where" ||
  fail "plain: VESKO_SYSTEM_REGISTRY was not honoured: $where"
grep -qx "sim=$roots/new.sim" <<<"$where" || fail "plain: VESKO_SIM_FILE was not honoured: $where"
echo "plain: the account's own variables and registry count"
