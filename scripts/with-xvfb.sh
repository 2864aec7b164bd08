#!/usr/bin/env bash
# Runs a command against a private X server (Xvfb, 1280x1024x24): starts the server on a free
# display (chosen by the server itself, so parallel tests do not race for a number), exports
# DISPLAY, runs the command and stops the server. Exit status is the command's.
set -uo pipefail
geometry=${KIT_XVFB_GEOMETRY:-1280x1024x24}
fdfile=$(mktemp)
exec 3>"$fdfile"
Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -ac >/dev/null 2>&1 &
xpid=$!
display=""
# KIT_XVFB_WAIT: seconds to wait for the server (default 5; an emulated machine needs more).
for _ in $(seq 1 $((${KIT_XVFB_WAIT:-5} * 20))); do
  display=$(head -n1 "$fdfile" 2>/dev/null | tr -d '[:space:]')
  [ -n "$display" ] && break
  sleep 0.05
done
exec 3>&-
rm -f "$fdfile"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
unset QT_QPA_PLATFORM
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
