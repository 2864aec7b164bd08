#!/usr/bin/env bash
# portio run as root must not run code another user placed, and an ordinary user keeps using their
# own. The second account (uid 65534) places a module that leaves a trace file when loaded, and a
# registry that names it; then:
#   1. root with that user's XDG_CONFIG_HOME (as sudo -E would keep it) reads their registry, as
#      it believes its own variables, and refuses the module it names;
#   2. root whose machine-wide registry names that module refuses to load it;
#   3. the user themselves loads it.
# Needs root; exits 77 (skipped) otherwise.
set -uo pipefail
portio=$1
olereg=$2
marker=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || { echo "needs root to act as a second account; skipped"; exit 77; }

theirs=$(mktemp -d /tmp/portio-trust.XXXXXX)
trap 'rm -rf "$theirs"' EXIT
chmod 755 "$theirs"
chown 65534:65534 "$theirs"
as_them() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

module="$theirs/MARKER.OCX"
trace="$module.ran"
clsid="{A1B182C3-9DAA-11CF-84EB-444553540000}"
# Placed by root on their behalf, owned by them as if they had copied it: the build tree may lie in
# a folder the second account cannot enter.
install -o 65534 -g 65534 -m 644 "$marker" "$module" || fail "cannot place their module"
as_them mkdir -p "$theirs/config/vesko" "$theirs/run"
as_them sh -c "cat > '$theirs/config/vesko/registry'" <<REG || fail "cannot write their registry"
KIT-REGISTRY 1
[HKEY_CLASSES_ROOT\\VESKO.VeskoCtrl.1\\CLSID]
@="$clsid"
[HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32]
@="$module"
REG

# 1. Their registry, kept in root's environment (sudo -E hands it over): root believes its
#    variables and reads it, but does not run the module it names.
err=$(XDG_CONFIG_HOME="$theirs/config" "$portio" get 888 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "root portio with their registry exits 1, got $rc: $err"
[ ! -e "$trace" ] || fail "root ran the module another user placed"
echo "$err" | grep -qF "refused to load the module $module because" ||
  fail "the refusal names the module their registry gave: '$err'"

# 2. Root's own machine-wide registry names their module.
"$olereg" --system --set "HKCR\\VESKO.VeskoCtrl.1\\CLSID" @ "$clsid" >/dev/null || fail "olereg --system --set"
"$olereg" --system --set "HKCR\\CLSID\\$clsid\\InprocServer32" @ "$module" >/dev/null ||
  fail "olereg --system --set"
err=$("$portio" get 888 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "root portio with their module exits 1, got $rc: $err"
[ ! -e "$trace" ] || fail "root loaded the module another user placed"
echo "$err" | grep -qF "refused to load the module $module because" ||
  fail "the refusal names the module: '$err'"
echo "$err" | grep -q "owned by uid 65534" || fail "the refusal says why: '$err'"

# 3. The user, with their own registry and nothing of root's, loads their own module.
#    They run a copy in a folder of root's they can enter, as the build tree may be closed to them.
mkdir -m 755 "$theirs/bin"
install -m 755 "$portio" "$theirs/bin/portio"
err=$(as_them env XDG_CONFIG_HOME="$theirs/config" XDG_RUNTIME_DIR="$theirs/run" \
        VESKO_SIM_FILE="$theirs/run/vesko-ports.sim" VESKO_SYSTEM_REGISTRY="$theirs/no-system" \
        "$theirs/bin/portio" get 888 2>&1 >/dev/null)
[ -e "$trace" ] || fail "an ordinary user's own module was not loaded: '$err'"

echo "portio trust: 3 cases passed"
