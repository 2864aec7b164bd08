#!/usr/bin/env bash
# The include-graph check fails where it should: run over a small tree with one fault of each kind
# planted (fixture/), it must fail, name every planted fault and leave the allowed includes alone.
#
#   include-graph-selfcheck.sh SOURCE_DIR
set -uo pipefail
[ $# -eq 1 ] || {
    echo "usage: include-graph-selfcheck.sh SOURCE_DIR" >&2
    exit 2
}
here=$1/tests/layout
out=$("$here/include-graph.sh" "$here/fixture" "$here/fixture/include-graph.txt" 2>&1)
status=$?
failed=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: the check ended with status $status over the planted faults, not 1:" >&2
    echo "$out" >&2
    failed=1
fi

# fault | a piece of the line the check must print for it
expected=(
    "an edge the table does not allow|one/main.cpp:3: \"helper.h\" makes one include two, an edge the include table does not allow"
    "one name in two units|one/main.cpp:5: \"settings.h\" names headers of one and two; which one is found depends on the order"
    "a private header of another unit|two/main.cpp:5: \"private.h\" reaches lib/src/private.h, a private header of lib"
    "test support outside tests|two/main.cpp:3: \"kit/kit.h\" is test support (kit), which only tests include"
    "a folder without a unit|stray/stray.cpp: no unit of the include table owns its folder"
    "a program allowed to include a program|include-graph.txt:13: the program three may not include the program two"
)
for row in "${expected[@]}"; do
    what=${row%%|*}
    line=${row#*|}
    if ! grep -qF -- "$line" <<<"$out"; then
        echo "FAIL: $what is not reported; expected a line with: $line" >&2
        failed=1
    fi
done

# Allowed includes the check must not report: a library's contract, a private header beside its
# own sources or its program, test support in a test.
for clean in "one/main.cpp:4:" "two/main.cpp:2:" "two/main.cpp:4:" "lib/src/lib.cpp" "one/test/"; do
    if grep -qF -- "$clean" <<<"$out"; then
        echo "FAIL: an allowed include is reported ($clean):" >&2
        grep -F -- "$clean" <<<"$out" >&2
        failed=1
    fi
done

[ "$failed" -eq 0 ] || exit 1
echo "PASS: the check fails on all ${#expected[@]} planted faults and on nothing else"
