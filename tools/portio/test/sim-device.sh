# Sourced by the end-to-end scripts that play a device on the simulated port (run through
# scripts/with-test-env.sh, so VESKO_SIM_FILE is set): a scratch folder named after the script,
# a capture stopped on any exit, and the bytes of the simulated port space read and written with
# od and dd, as the README shows a device would.
#
#   source sim-device.sh NAME

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

: "${VESKO_SIM_FILE:?run through scripts/with-test-env.sh}"
work=$(mktemp -d "${KIT_TEST_HOME:-${TMPDIR:-/tmp}}/$1.XXXXXX")
capture_pid=
cleanup() {
    [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC2059  # the format is the octal escape of the byte
poke() { printf "\\$(printf '%03o' "$2")" | dd of="$VESKO_SIM_FILE" bs=1 seek="$1" conv=notrunc status=none; }
peek() { od -An -tu1 -j "$1" -N1 "$VESKO_SIM_FILE" | tr -d ' '; }
