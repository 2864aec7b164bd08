#!/usr/bin/env bash
# The Debian maintainer scripts, run as dpkg runs them, without installing a package: each row
# writes the scripts for a scratch root of its own (the same templates and generator as the
# package, other paths), puts the built module and an olereg there, and checks what the
# registry holds after each step. The caller's environment names another registry, as a
# `sudo -E dpkg ...` would pass on; the scripts must not use it.
#
# The olereg in the scratch root records how it was called and hands on to the built olereg with
# the scratch registry. As root, the built olereg runs as uid 65534, so that nothing it does can
# reach the machine's own registry.
#
#   maintainer_scripts_test.sh CMAKE GENERATE_CMAKE OLEREG MODULE PACKAGE_SCRIPTS_DIR
set -uo pipefail
cmake=$1
generate=$2
real_olereg=$3
module=$4
shipped=$5

failures=()
row=""
fail() {
    echo "maintainer_scripts_test: $row: $*" >&2
    failures+=("$row")
}

drop=()
if [ "$(id -u)" -eq 0 ]; then
    drop=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A scratch root with the scripts, a stub olereg and the module; sets root, folder, registry.
setup() {
    row=$1
    root=$(mktemp -d "${TMPDIR:-/tmp}/maintainer.XXXXXX")
    chmod 755 "$root"
    mkdir -p "$root/usr/bin" "$root/usr/lib/vesko" "$root/var/lib" "$root/scripts"
    cp "$module" "$root/usr/lib/vesko/VESKO.OCX"
    chmod 644 "$root/usr/lib/vesko/VESKO.OCX"
    [ ${#drop[@]} -eq 0 ] || chown 65534:65534 "$root/var/lib"
    folder=$root/var/lib/vesko
    registry=$folder/registry
    cat >"$root/usr/bin/olereg" <<STUB
#!/bin/sh
printf '%s|%s|%s\n' "\${VESKO_SYSTEM_REGISTRY-unset}" "\${VESKO_REGISTRY_SCOPE-unset}" "\$*" \
    >>"$root/olereg.calls"
export VESKO_SYSTEM_REGISTRY="$registry"
exec ${drop[*]} "$real_olereg" "\$@"
STUB
    chmod 755 "$root/usr/bin/olereg"
    "$cmake" -DOUT="$root/scripts" -DKIT_INSTALLED_OLEREG="$root/usr/bin/olereg" \
        -DKIT_INSTALLED_MODULE="$root/usr/lib/vesko/VESKO.OCX" \
        -DKIT_SYSTEM_REGISTRY="$registry" -P "$generate" || fail "the scripts cannot be written"
}

cleanup() {
    rm -rf "$root"
}

# Runs one maintainer script as dpkg would, with a caller's environment that names other
# registries.
run() {
    local script=$1
    shift
    mkdir -p "$root/elsewhere"
    env VESKO_SYSTEM_REGISTRY="$root/elsewhere/registry" VESKO_REGISTRY_SCOPE=user \
        "$root/scripts/$script" "$@" >>"$root/scripts.log" 2>&1 ||
        fail "$script $* failed: $(cat "$root/scripts.log")"
}

olereg() {
    VESKO_SYSTEM_REGISTRY="$registry" "${drop[@]}" "$real_olereg" "$@"
}

vesko_registered() {
    olereg --system --get 'HKCR\VESKO.VeskoCtrl.1\CLSID' >/dev/null 2>&1
}

# dpkg removes the package's files between prerm and postrm.
remove_files() {
    rm -f "$root/usr/bin/olereg" "$root/usr/lib/vesko/VESKO.OCX"
}

expect_registered() {
    vesko_registered || fail "VESKO is not registered $1"
}
expect_unregistered() {
    if vesko_registered; then fail "VESKO is still registered $1"; fi
}
expect_gone() {
    [ ! -e "$folder" ] || fail "$folder is left: $(ls -A "$folder" | tr '\n' ' ')"
}
expect_kept() {
    [ -f "$registry" ] || fail "the registry was deleted $1"
}

other_class='HKCR\CLSID\{0BADF00D-0000-0000-0000-000000000001}\InprocServer32'

# --- rows ---------------------------------------------------------------------------------------

setup "configure registers, with the machine's registry only, and again changes nothing"
run postinst configure
expect_registered "after configure"
first=$(cat "$registry" 2>/dev/null)
run postinst configure
[ "$(cat "$registry" 2>/dev/null)" = "$first" ] || fail "configuring twice changed the registry"
grep -v '^unset|unset|' "$root/olereg.calls" | grep -q . &&
    fail "olereg saw the caller's registry variables: $(grep -v '^unset|unset|' "$root/olereg.calls")"
[ ! -e "$root/elsewhere/registry" ] || fail "the caller's registry was written"
cleanup

setup "an upgrade keeps VESKO registered throughout"
run postinst configure
run prerm upgrade 1.0.1
expect_registered "after prerm upgrade"
run prerm failed-upgrade 1.0.0
expect_registered "after prerm failed-upgrade"
grep -q -- ' -u ' "$root/olereg.calls" && fail "an upgrade called olereg -u"
run postinst configure 1.0.0
expect_registered "after the new postinst"
cleanup

setup "remove unregisters and leaves no file"
run postinst configure
run prerm remove
expect_unregistered "after prerm remove"
grep -v '^unset|unset|' "$root/olereg.calls" | grep -q . && fail "olereg saw the caller's registry"
remove_files
run postrm remove
expect_gone
run postrm purge
expect_gone
[ ! -e "$root/elsewhere/registry" ] || fail "the caller's registry was written"
cleanup

setup "an aborted removal registers again"
run postinst configure
run prerm remove
run postinst abort-remove
expect_registered "after abort-remove"
run prerm deconfigure in-favour other 1.0
expect_unregistered "after prerm deconfigure"
run postinst abort-deconfigure in-favour other 1.0
expect_registered "after abort-deconfigure"
cleanup

setup "postrm asks olereg when it is still there"
run postinst configure
run prerm remove
run postrm remove
expect_gone
cleanup

setup "a registry that still holds another class is kept"
run postinst configure
olereg --system --set "$other_class" @ /usr/lib/other/OTHER.OCX >/dev/null || fail "cannot add a class"
run prerm remove
expect_unregistered "after prerm remove"
run postrm remove
expect_kept "while olereg could still see another class"
remove_files
run postrm remove
run postrm purge
expect_kept "while it holds another class"
[ "$(olereg --system --get "$other_class")" = /usr/lib/other/OTHER.OCX ] ||
    fail "the other class lost its registration"
cleanup

setup "a registry that keeps a value but no class is kept"
run postinst configure
olereg --system --set 'HKCR\TypeLib\{0BADF00D-0000-0000-0000-000000000002}\1.0' @ "Other" \
    >/dev/null || fail "cannot add a value"
run prerm remove
remove_files
run postrm purge
expect_kept "while it keeps another module's value"
cleanup

setup "a registry that does not parse is kept"
mkdir -p "$folder"
printf 'KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\CLSID\n' >"$registry"
run postrm remove
expect_kept "when olereg cannot read it"
remove_files
run postrm purge
expect_kept "when it is not plainly empty and olereg is gone"
printf 'not a registry\n' >"$registry"
run postrm purge
expect_kept "when it is no registry at all"
cleanup

setup "a class key left without values is kept once olereg is gone"
mkdir -p "$folder"
printf 'KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT]\n[HKEY_CLASSES_ROOT\\CLSID]\n' >"$registry"
printf '[HKEY_CLASSES_ROOT\\CLSID\\{0BADF00D-0000-0000-0000-000000000003}]\n' >>"$registry"
remove_files
run postrm purge
expect_kept "while it names a class"
cleanup

setup "stale temporary files go with the folder"
run postinst configure
run prerm remove
mkdir -p "$folder"
for name in .registry.a1B2c3 .registry.Zz9yX8; do
    printf 'KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\' >"$folder/$name"
done
remove_files
run postrm remove
expect_gone
cleanup

setup "stale temporary files without a registry go too"
mkdir -p "$folder"
printf 'KIT-REGISTRY 1\n' >"$folder/.registry.q7W3e1"
remove_files
run postrm purge
expect_gone
cleanup

row="the package's scripts call the machine's olereg without the caller's registry variables"
for script in postinst prerm postrm; do
    grep -q "env -u VESKO_SYSTEM_REGISTRY -u VESKO_REGISTRY_SCOPE" "$shipped/$script" ||
        fail "$script does not clear the caller's registry variables"
    grep -q "/usr/bin/olereg" "$shipped/$script" || fail "$script does not name /usr/bin/olereg"
done

if [ ${#failures[@]} -ne 0 ]; then
    printf 'maintainer_scripts_test: failed: %s\n' "${failures[@]}" | sort -u >&2
    exit 1
fi
echo "maintainer_scripts_test: all rows passed"
