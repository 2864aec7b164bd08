#!/usr/bin/env bash
# The command line of mkpackage: usage, base names, exit codes and messages.
set -euo pipefail
mkpackage=$1
work=$(mktemp -d "${KIT_TEST_HOME:-${TMPDIR:-/tmp}}/mkpackage-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

set +e
"$mkpackage" "$work/out.pac" >"$work/usage.txt" 2>&1
rc=$?
set -e
check "without files: exit 2" test "$rc" -eq 2
check "without files: usage text" grep -q "usage: mkpackage OUT FILE" "$work/usage.txt"
check "without files: nothing written" test ! -e "$work/out.pac"

mkdir -p "$work/deep/er"
printf 'abc' >"$work/deep/er/a.txt"
: >"$work/bb"
check "two files: exit 0" "$mkpackage" "$work/out.pac" "$work/deep/er/a.txt" "$work/bb"
expected="$work/expected.pac"
printf 'QZFP\0\0\0\002\005\003\0\0\0\002\0\0\0\0a.txtbbabc' >"$expected"
check "stores base names in the documented layout" cmp "$work/out.pac" "$expected"

set +e
"$mkpackage" "$work/out.pac" "$work/nonexistent" >"$work/err.txt" 2>&1
rc=$?
set -e
check "missing input: exit 1" test "$rc" -eq 1
check "missing input: message names the file" \
  grep -q "mkpackage: cannot read '$work/nonexistent': No such file or directory" "$work/err.txt"
check "missing input: earlier package untouched" cmp "$work/out.pac" "$expected"

mkdir -p "$work/other"
printf 'x' >"$work/other/a.txt"
"$mkpackage" "$work/dup.pac" "$work/deep/er/a.txt" "$work/other/a.txt" 2>"$work/warn.txt"
check "a hidden name is warned about" grep -q "mkpackage: warning: the name 'a.txt'" "$work/warn.txt"

# Names a reader refuses to extract are refused here, before anything is written.
for bad in 'a:b.txt' '..\x' '\x' '..'; do
  mkdir -p "$work/names"
  rm -f "$work/refused.pac"
  case $bad in
    ..) input="$work/names/.." ;;  # the base name of this path is ".." itself
    *) printf 'x' >"$work/names/$bad"; input="$work/names/$bad" ;;
  esac
  set +e
  "$mkpackage" "$work/refused.pac" "$input" >"$work/err.txt" 2>&1
  rc=$?
  set -e
  check "name $bad: exit 1" test "$rc" -eq 1
  check "name $bad: the message names it and says why" \
    grep -qF "mkpackage: the name '$bad' cannot be stored: it " "$work/err.txt"
  check "name $bad: no package written" test ! -e "$work/refused.pac"
done

echo "$failures failed"
test "$failures" -eq 0
