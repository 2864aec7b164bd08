#!/usr/bin/env bash
# The component module is named exactly VESKO.OCX and exports its four entry points and nothing
# else.
set -euo pipefail
module=$1
if [ "$(basename "$module")" != "VESKO.OCX" ]; then
  echo "module file is named $(basename "$module"), expected VESKO.OCX" >&2
  exit 1
fi
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if [ "$actual" != "$expected" ]; then
  echo "exports of $module:" >&2
  echo "$actual" >&2
  echo "expected exactly:" >&2
  echo "$expected" >&2
  exit 1
fi
echo "VESKO.OCX exports exactly: $(echo $actual)"
