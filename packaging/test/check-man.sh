#!/usr/bin/env bash
# Renders one manual page with `man -l` and fails on any warning of the formatter, on an empty
# rendering or on a page without the NAME and SYNOPSIS sections a reader looks for first.
set -uo pipefail
page=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings=w -l "$page" 2>"$err")
rc=$?
if [ $rc -ne 0 ] || [ -s "$err" ]; then
    echo "check-man: $page does not render cleanly (status $rc):" >&2
    cat "$err" >&2
    exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION; do
    if ! grep -q "^$section\$" <<<"$out"; then
        echo "check-man: $page has no $section section" >&2
        exit 1
    fi
done
exit 0
