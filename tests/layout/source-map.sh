#!/usr/bin/env bash
# The README's source map names every top folder of the tree, so a new folder cannot go unmapped.
#
#   source-map.sh SOURCE_DIR
set -uo pipefail
[ $# -eq 1 ] || {
    echo "usage: source-map.sh SOURCE_DIR" >&2
    exit 2
}
src=$1
map=$(sed -n '/^## Source map$/,/^## /p' "$src/README.md")
if [ -z "$map" ]; then
    echo "FAIL: README.md has no section \"## Source map\"" >&2
    exit 1
fi
missing=0
checked=0
while read -r dir; do
    name=${dir##*/}
    checked=$((checked + 1))
    if ! grep -qE "(^|[^a-zA-Z0-9_/])$name/" <<<"$map"; then
        echo "FAIL: the README's source map does not name the top folder $name/" >&2
        missing=$((missing + 1))
    fi
done < <(find "$src" -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build)
[ "$missing" -eq 0 ] || exit 1
echo "PASS: the source map names all $checked top folders"
