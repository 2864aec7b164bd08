#!/usr/bin/env bash
# End to end on this machine, as root: builds the Debian package, installs it with apt-get,
# starts the installed pinlark on the simulated port under Xvfb and drives an output line, creates
# the control from a second user account through the installed portio (which can only find VESKO
# through the machine-wide registration), removes the package and checks that no registration
# and no file of the package is left. Each account has its own simulated port space: the
# simulation refuses a file that belongs to another user.
#
#   bash packaging/test/deb_e2e.sh [BUILD_DIR]     (default build/package; configured if new)
#
# Not part of ctest: it needs root, apt and a machine where installing the package is welcome.
# It refuses to run when the package is already installed, and cleans up after itself.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/package}
account=pinlark-e2e

fail() {
    echo "deb_e2e: FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run me as root (I install and remove a package and add a user)"
if dpkg-query -W -f='${Status}' pinlark 2>/dev/null | grep -q 'install ok installed'; then
    fail "the package pinlark is installed already; remove it first"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_BENCH=OFF
fi
cmake --build "$build" -j2
rm -f "$build"/pinlark_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pinlark_*.deb)
mapfile -t payload < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}')

work=$(mktemp -d)
chmod 755 "$work"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    if dpkg-query -W -f='${Status}' pinlark 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pinlark >/dev/null 2>&1 || true
    fi
    id "$account" >/dev/null 2>&1 && userdel "$account"
    rm -rf "$work"
}
trap cleanup EXIT

# ----- install
(cd "$build" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")") \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
module=$(ls /usr/lib/*/vesko/VESKO.OCX 2>/dev/null || ls /usr/lib/vesko/VESKO.OCX)
clsid=$(olereg --system --get 'HKCR\VESKO.VeskoCtrl.1\CLSID') || fail "postinst registered nothing"
[ "$(olereg --system --get "HKCR\\CLSID\\$clsid\\InprocServer32")" = "$module" ] ||
    fail "the machine-wide registration does not name $module"
[ "$(stat -c %a /var/lib/vesko/registry)" = 644 ] || fail "the machine-wide registry is not readable by all"
echo "ok: installed; VESKO registered machine-wide as $module"

# ----- root runs the installed pinlark; a second account uses the installed portio
sim="$work/root-runtime/ports.sim"
mkdir -m 700 "$work/root-config" "$work/root-runtime"
useradd --no-create-home --home-dir "$work/e2e-home" --shell /usr/sbin/nologin "$account"
install -d -o "$account" -m 700 "$work/e2e-home" "$work/e2e-home/runtime"

# ----- Debian's interpreter imports the installed module, from a folder without a copy of it
got=$(cd / && env -u PYTHONPATH HOME="$work" XDG_RUNTIME_DIR="$work/root-runtime" \
    VESKO_PORT_ACCESS=sim VESKO_SIM_FILE="$work/root-runtime/python.sim" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c 'import pinlark; p = pinlark.Port(); p.data = 7; print(pinlark.__file__, p.data)') ||
    fail "/usr/bin/python3 cannot import the installed module"
[ "$got" = "/usr/lib/python3/dist-packages/pinlark/__init__.py 7" ] ||
    fail "the installed module is not the one imported: $got"
echo "ok: /usr/bin/python3 imports the installed pinlark"

drive() {
    env HOME="$work" XDG_CONFIG_HOME="$work/root-config" XDG_RUNTIME_DIR="$work/root-runtime" \
        VESKO_PORT_ACCESS=sim VESKO_SIM_FILE="$sim" /usr/bin/pinlark >"$work/pinlark.log" 2>&1 &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pinlark v1\.0$' | head -n1)
    [ -n "$wid" ] || { cat "$work/pinlark.log" >&2; return 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The client area is found from the legend's green circle (centre 188,68 into the client
    # area, 9 pixels wide, the only pure green in the window's upper half): its topmost pixel
    # lies on the centre's column, 4 pixels above it.
    import -window root "$work/before.png"
    read -r gx gy < <(convert "$work/before.png" -crop "${WIDTH}x$((HEIGHT / 2))+$X+$Y" +repage txt:- |
        awk -F'[,: ]+' '/#00FF00/ {print $1, $2; exit}')
    [ -n "${gx:-}" ] || { echo "the legend circle is not on the screen" >&2; return 1; }
    # The label "[3]" of pin 5, 292,120 into the client area: a click sets data bit 3.
    xdotool mousemove "$((X + gx - 188 + 292))" "$((Y + gy + 4 - 68 + 120))" click 1
    sleep 0.5
    as_second() {
        runuser -u "$account" -- env -i PATH=/usr/bin:/bin HOME="$work/e2e-home" \
            XDG_RUNTIME_DIR="$work/e2e-home/runtime" VESKO_PORT_ACCESS=sim "$@"
    }
    got=$(env XDG_CONFIG_HOME="$work/root-config" VESKO_PORT_ACCESS=sim VESKO_SIM_FILE="$sim" \
        portio get 888)
    [ "$got" = 8 ] || { echo "the click on [3] left data register $got, expected 8" >&2; return 1; }
    as_second portio put 889 128 || { echo "second account cannot create VESKO" >&2; return 1; }
    got=$(as_second portio get 889)
    [ "$got" = 128 ] || { echo "second account reads $got back, expected 128" >&2; return 1; }
    sleep 0.6
    import -window root "$build/deb_e2e_pinlark.png" 2>/dev/null || true
    kill -0 "$pid" || { echo "pinlark ended early" >&2; return 1; }
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
}
export -f drive
export work sim account build
bash "$src/scripts/with-xvfb.sh" bash -c 'set -euo pipefail; drive' || fail "pinlark / second account"
[ ! -e "$work/e2e-home/.config/vesko/registry" ] || fail "the second account got a registry of its own"
echo "ok: installed pinlark drove data line 3; the second account created VESKO through portio"

# ----- remove
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pinlark >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get remove"; }
dpkg --purge pinlark >/dev/null 2>&1 || true
for f in "${payload[@]}"; do
    [ ! -e "$f" ] || fail "$f is left after removal"
done
[ ! -e /var/lib/vesko ] || fail "/var/lib/vesko is left: $(ls -la /var/lib/vesko)"
# The package's own olereg is gone; the build's one reads the same machine-wide place.
if env -u VESKO_SYSTEM_REGISTRY "$build/bin/olereg" --system --get 'HKCR\VESKO.VeskoCtrl.1\CLSID' \
    >/dev/null 2>&1; then
    fail "VESKO is still registered"
fi
echo "ok: removed; no registration and no file left"
