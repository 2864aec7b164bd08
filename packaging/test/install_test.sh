#!/usr/bin/env bash
# Installs the built kit into a temporary root (prefix /usr below it), checks that every file
# lands where the desktop looks for it and nothing else is installed, registers the installed
# VESKO machine-wide there, and shows that a per-user registration overrides it and that removing
# the per-user one reveals it again; each step is checked by creating the control through portio.
#
#   install_test.sh CMAKE BUILD_DIR MODULE_DIR
set -euo pipefail
cmake=$1
build=$2
moduledir=$3

root=$(mktemp -d "${KIT_TEST_HOME:-${TMPDIR:-/tmp}}/install.XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null

fail() {
    echo "install_test: $*" >&2
    exit 1
}

usr="$root/usr"
expected=(
    bin/pinlark bin/Trevant bin/olereg bin/portio bin/mkpackage
    "$moduledir/VESKO.OCX"
    share/applications/pinlark.desktop share/applications/trevant.desktop
    share/applications/pinscope.desktop
    share/man/man1/pinlark.1.gz share/man/man1/Trevant.1.gz share/man/man1/olereg.1.gz
    share/man/man1/portio.1.gz share/man/man1/ctlhost.1.gz share/man/man1/mkpackage.1.gz
    share/man/man1/pinscope.1.gz
    share/doc/pinlark/copyright share/doc/pinlark/changelog.gz
)
for size in 16 32 48 64; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/pinlark.png"
               "share/icons/hicolor/${size}x${size}/apps/trevant.png"
               "share/icons/hicolor/${size}x${size}/apps/pinscope.png")
done
[ -e "$build/bin/ctlhost" ] && expected+=(bin/ctlhost)
python=lib/python3/dist-packages/pinlark
if [ -d "$build/bin/python/pinlark" ]; then
    for f in __init__.py __init__.pyi _errors.py _parallel.py py.typed; do
        expected+=("$python/$f")
    done
    for f in "$build"/bin/python/pinlark/_pinlark.*.so; do
        expected+=("$python/${f##*/}")
    done
fi
[ -e "$build/bin/pinscope" ] && expected+=(bin/pinscope)
for f in "${expected[@]}"; do
    [ -f "$usr/$f" ] || fail "missing /usr/$f"
done
for f in bin/pinlark bin/Trevant bin/olereg bin/portio bin/mkpackage; do
    [ -x "$usr/$f" ] || fail "/usr/$f is not executable"
done
[ ! -e "$build/bin/pinscope" ] || [ -x "$usr/bin/pinscope" ] || fail "/usr/bin/pinscope is not executable"
extra=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort |
        comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "files installed that belong to no install rule of the kit: $extra"
for size in 16 32 48 64; do
    for icon in pinlark pinscope; do
        identify -format '%wx%h' "$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" |
            grep -qx "${size}x${size}" || fail "the ${size} pixel $icon icon has another size"
    done
done

# Debian's tools read the licence in the machine-readable format, which the first line names.
head -n 1 "$usr/share/doc/pinlark/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "share/doc/pinlark/copyright is not in the machine-readable copyright format"
gzip -t "$usr/share/doc/pinlark/changelog.gz" || fail "share/doc/pinlark/changelog.gz is no gzip file"

# The machine-wide registry of the temporary root, written without root thanks to the override.
export VESKO_SYSTEM_REGISTRY="$root/var/lib/vesko/registry"
olereg="$usr/bin/olereg"
portio="$usr/bin/portio"
installed=$(realpath "$usr/$moduledir/VESKO.OCX")
mine=$(realpath "$build/bin/VESKO.OCX")

"$olereg" --system "$installed" >/dev/null
[ ! -e "$XDG_CONFIG_HOME/vesko/registry" ] || fail "--system wrote the per-user registry"
clsid=$("$olereg" --get 'HKCR\VESKO.VeskoCtrl.1\CLSID')
server() { "$olereg" --get "HKCR\\CLSID\\$clsid\\InprocServer32"; }

[ "$(server)" = "$installed" ] || fail "the machine-wide registration is not seen: $(server)"
"$portio" put 889 128 >/dev/null || fail "portio cannot create the machine-wide control"
[ "$("$portio" get 889)" = 128 ] || fail "portio does not read back what it wrote"

"$olereg" "$mine" >/dev/null
[ "$(server)" = "$mine" ] || fail "the per-user registration does not override: $(server)"
[ "$("$olereg" --system --get "HKCR\\CLSID\\$clsid\\InprocServer32")" = "$installed" ] ||
    fail "the per-user registration changed the machine-wide one"
"$portio" get 889 >/dev/null || fail "portio cannot create the per-user control"

"$olereg" -u "$mine" >/dev/null
[ "$(server)" = "$installed" ] || fail "unregistering for the user does not reveal the machine-wide one"

"$olereg" --system -u "$installed" >/dev/null
if "$olereg" --get 'HKCR\VESKO.VeskoCtrl.1\CLSID' >/dev/null 2>&1; then
    fail "a registration is left after unregistering"
fi
if grep -q '^[@"]' "$VESKO_SYSTEM_REGISTRY"; then
    fail "values are left in the machine-wide registry: $(cat "$VESKO_SYSTEM_REGISTRY")"
fi
# Debian's interpreter imports the installed module and reaches the simulated port through it.
if [ -d "$build/bin/python/pinlark" ]; then
    got=$(PYTHONPATH="$usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
        'import pinlark; p = pinlark.Port(access="sim"); p.data = 0x2A; print(pinlark.__file__, p.data)') ||
        fail "/usr/bin/python3 cannot import the installed module"
    [ "$got" = "$usr/$python/__init__.py 42" ] || fail "the installed module does not work: $got"
fi
echo "install_test: installed, registered machine-wide, overridden and revealed"
