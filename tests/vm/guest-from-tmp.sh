#!/usr/bin/env bash
# The guest test from a checkout and a build tree that lie under /tmp, in a folder whose name has a
# space: where a user trying the kit in a scratch folder puts it. The guest mounts a fresh /tmp of
# its own, so this shows that the tree stays visible there and that no path is split on a space.
# Runs a few short guest steps (KIT_VM_STEPS chooses others); the full run is vm.guest.
#
#   guest-from-tmp.sh BIN_DIR CACHE_DIR
set -uo pipefail

[ $# -eq 2 ] || {
    echo "usage: guest-from-tmp.sh BIN_DIR CACHE_DIR" >&2
    exit 2
}
bin=$(cd "$1" && pwd) || exit 2
cache=$2
src=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "/tmp/kit vm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/bin"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf - || {
    echo "FAIL: cannot copy the source tree under /tmp" >&2
    exit 1
}
# Hard links where /tmp shares the build's file system; a copy otherwise.
cp -al "$bin/." "$work/bin/" 2>/dev/null || cp -a "$bin/." "$work/bin/" || {
    echo "FAIL: cannot copy the built programs under /tmp" >&2
    exit 1
}
KIT_VM_STEPS=${KIT_VM_STEPS:-step_ports step_registers} \
    "$work/src/tests/vm/guest-test.sh" "$work/bin" "$cache"
