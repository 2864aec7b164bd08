#!/usr/bin/env bash
# A window program with raised rights, started by another account (uid 65534) that names its own
# plugin folder with QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH, must refuse to start before
# the toolkit loads anything: status 1, a message that says why and what to do, and none of the
# planted plugin's code run. The raised rights come four ways, each a row: a file capability, a
# set-group-ID bit, a real uid that differs from the effective one, and a real gid that differs
# from the effective one. Plain copies run by the same account with the same variables show that
# the toolkit does load the plugin otherwise, from either variable, so that what the rows show is
# the refusal and not a plugin the toolkit would never have taken.
# Needs root; exits 77 (skipped) otherwise.
#
#   privileged-windows.sh PLANTED_PLUGIN PROGRAM...
set -uo pipefail
plugin=$1
shift
programs=("$@")

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || { echo "needs root to act as a second account; skipped"; exit 77; }

work=$(mktemp -d /tmp/privileged-windows.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# Theirs: a plugin folder with the plugin under the platform plugins' names (and in the other
# folders the toolkit reads), a folder where the plugin notes that it ran, their home and config.
theirs="$work/theirs"
mkdir "$theirs"
chown 65534:65534 "$theirs"
as_them() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
for place in platforms/libqxcb.so platforms/libqoffscreen.so platforms/libqminimal.so \
  platformthemes/libqgtk3.so platforminputcontexts/libibusplatforminputcontextplugin.so \
  styles/libqplanted.so imageformats/libqplanted.so generic/libqplanted.so iconengines/libqplanted.so; do
  # Placed by root on their behalf, owned by them as if they had copied it: the build tree may
  # lie in a folder the second account cannot enter.
  install -D -o 65534 -g 65534 -m 755 "$plugin" "$theirs/plugins/$place" ||
    fail "cannot place their plugin as $place"
done
chown -R 65534:65534 "$theirs/plugins"
as_them mkdir -p "$theirs/config" "$theirs/run" "$theirs/marks"
chmod 700 "$theirs/run"
marker="$theirs/marks/ran"

# Copies of each program in a folder of root's that the account may enter: plain, set-group-ID
# (group lp, as someone would make it for the port; root's group without one) and with the file
# capability portio is given for raw port access. setcap needs a file system with extended
# attributes; without them the capability row is skipped.
group=$(getent group lp >/dev/null && echo lp || echo root)
mkdir -m 755 "$work/bin"
rows=(sgid uids gids)
cap_ok=1
for program in "${programs[@]}"; do
  name=$(basename "$program")
  for kind in plain sgid cap; do
    cp "$program" "$work/bin/$name-$kind" || fail "cannot copy $program"
    chmod 755 "$work/bin/$name-$kind"
  done
  { chgrp "$group" "$work/bin/$name-sgid" && chmod 2755 "$work/bin/$name-sgid"; } ||
    fail "cannot make $name set-group-ID"
  setcap cap_sys_rawio+ep "$work/bin/$name-cap" 2>/dev/null || cap_ok=0
done
if [ $cap_ok -eq 1 ]; then
  rows=(cap "${rows[@]}")
else
  echo "note: setcap is not supported on this file system; the file capability row is skipped"
fi

# The platform they ask for is one only their folder has: where the toolkit's own folder has a
# plugin of the same name, it takes its own before one that QT_QPA_PLATFORM_PLUGIN_PATH names.
hostile=(env HOME="$theirs" XDG_CONFIG_HOME="$theirs/config" XDG_RUNTIME_DIR="$theirs/run"
  QT_QPA_PLATFORM=planted PLANTED_PLUGIN_MARKER="$marker")
both=(QT_PLUGIN_PATH="$theirs/plugins" QT_QPA_PLATFORM_PLUGIN_PATH="$theirs/plugins/platforms")

# Starts one program's copy as a row asks. A guard against a hang: a run that does not end
# within a minute is killed (status 124) and the row fails.
run() {
  local row=$1 name=$2
  shift 2
  case $row in
    cap) timeout 60 "${hostile[@]}" "${both[@]}" setpriv --reuid=65534 --regid=65534 \
           --clear-groups "$work/bin/$name-cap" ;;
    sgid) timeout 60 "${hostile[@]}" "${both[@]}" setpriv --reuid=65534 --regid=65534 \
            --clear-groups "$work/bin/$name-sgid" ;;
    uids) timeout 60 "${hostile[@]}" "${both[@]}" setpriv --ruid=65534 --rgid=65534 \
            --clear-groups "$work/bin/$name-plain" ;;
    gids) timeout 60 "${hostile[@]}" "${both[@]}" setpriv --reuid=65534 --rgid=65534 \
            --egid="$group" --clear-groups "$work/bin/$name-plain" ;;
    plain) timeout 60 "${hostile[@]}" "$@" setpriv --reuid=65534 --regid=65534 --clear-groups \
             "$work/bin/$name-plain" ;;
  esac
}

for program in "${programs[@]}"; do
  name=$(basename "$program")
  for row in "${rows[@]}"; do
    rm -f "$marker"
    out=$(run "$row" "$name" 2>&1)
    rc=$?
    [ $rc -ne 124 ] || fail "$name, $row: the program hung"
    [ ! -e "$marker" ] || fail "$name, $row: the planted plugin ran: $(cat "$marker")"
    [ $rc -ne 42 ] || fail "$name, $row: the planted plugin ran (status 42)"
    [ $rc -eq 1 ] || fail "$name, $row: status $rc, not 1: $out"
    grep -q "^$name: a window program does not start with raised rights" <<<"$out" ||
      fail "$name, $row: the message does not say why: $out"
    grep -q "join the group lp" <<<"$out" ||
      fail "$name, $row: the message does not say what to do instead: $out"
    [ "$(wc -l <<<"$out")" -eq 1 ] || fail "$name, $row: more than the refusal was said: $out"
    [ -z "$(find "$theirs" -newer "$theirs/marks" ! -path "$theirs/marks" -print -quit)" ] ||
      fail "$name, $row: something of theirs was made or changed"
  done
  echo "$name: refused under ${rows[*]} before any plugin loaded"

  # Without raised rights the account's own plugin path is its business, and either variable
  # alone leads the toolkit to the plugin.
  for variable in "${both[@]}"; do
    rm -f "$marker"
    out=$(run plain "$name" "$variable" 2>&1)
    rc=$?
    [ $rc -ne 124 ] || fail "$name, plain with ${variable%%=*}: the program hung"
    [ $rc -eq 42 ] || fail "$name, plain with ${variable%%=*}: the planted plugin did not run \
(status $rc), so the rows above prove nothing: $out"
    grep -q "ran uid=65534 euid=65534 gid=65534 egid=65534" "$marker" ||
      fail "$name, plain with ${variable%%=*}: no note of the plugin's run"
  done
  echo "$name: without raised rights the toolkit loads the plugin QT_PLUGIN_PATH or QT_QPA_PLATFORM_PLUGIN_PATH names"
done
