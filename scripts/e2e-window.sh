# The end of every end-to-end script of a windowed program, sourced once it has set `work` (its
# scratch folder, where the program's stderr goes as "stderr") and `program` (the name its messages
# use). Whatever ends the script, the program in `pid` (empty when none runs) is killed and the
# folder removed.
# shellcheck shell=bash
# shellcheck disable=SC2154  # work and program come from the sourcing script

pid=""

e2e_cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap e2e_cleanup EXIT

# Ends the script as failed, with what the program said.
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/stderr" ] && sed "s/^/  $program stderr: /" "$work/stderr" >&2
    exit 1
}
