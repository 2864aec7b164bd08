#!/usr/bin/env bash
# The guest test (guest-test.sh) from a copy of the checkout and the built programs under /tmp, in a
# folder whose name has a space: where a user trying the kit in a scratch folder puts it. The guest
# mounts a fresh /tmp of its own, so one run shows the kit on Debian's drivers and that the tree
# stays visible there with no path split on a space. A tree in any other folder is the easier case
# of the same sharing, so the guest boots once per test run instead of once per kind of folder.
# KIT_VM_STEPS and the other settings of guest-test.sh pass through.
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
"$work/src/tests/vm/guest-test.sh" "$work/bin" "$cache"
