#!/usr/bin/env bash
# Writes the fuzzer's seed corpus: small packages, good and damaged, that reach every branch of the
# reader quickly. The files are committed; run this again only to change the seeds.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus}
mkdir -p "$out"

byte() { printf "\\$(printf '%03o' "$1")"; }
le32() {  # signed or unsigned 32-bit value, little-endian
  local v=$(( $1 & 0xffffffff ))
  byte $(( v & 255 )); byte $(( (v >> 8) & 255 )); byte $(( (v >> 16) & 255 )); byte $(( (v >> 24) & 255 ))
}
# package FILE [NAME DATA]...: a well-formed package of the given names and data
package() {
  local file=$1; shift
  local names=() datas=()
  while [ $# -gt 0 ]; do names+=("$1"); datas+=("$2"); shift 2; done
  {
    printf 'QZFP\0\0\0'; byte "${#names[@]}"
    for i in "${!names[@]}"; do byte "${#names[$i]}"; le32 "${#datas[$i]}"; done
    for n in "${names[@]}"; do printf '%s' "$n"; done
    for d in "${datas[@]}"; do printf '%s' "$d"; done
  } >"$out/$file"
}

package worked-example.pac a.txt abc bb ''
package three-files.pac alpha.txt 'first file' beta.txt 'the second one' gamma.bin 'xyz'
package empty-name.pac '' hidden b.txt 'b'
package equal-names.pac same.txt first other o SAME.TXT second
package readme-case.pac README.TXT 'read me'
package hostile-names.pac ../up.txt up /abs.txt abs 'C:drive' c 'sub/in.txt' in '..' p '..hidden' h
package header-tail.pac a 1
printf '\377\001\177' | dd of="$out/header-tail.pac" bs=1 seek=4 conv=notrunc status=none
{ printf 'QZFP\0\0\0'; byte 0; } >"$out/count-zero.pac"
{ printf 'qzfp\0\0\0'; byte 1; byte 1; le32 1; printf 'a1'; } >"$out/lowercase-magic.pac"
{ printf 'QZFP\0\0\0'; byte 1; byte 1; le32 -1; printf 'azzzz'; } >"$out/negative-size.pac"
{ printf 'QZFP\0\0\0'; byte 2; byte 1; le32 0; byte 9; le32 0; printf 'abc'; } >"$out/cut-names.pac"
{ printf 'QZFP\0\0\0'; byte 1; byte 1; le32 2147483647; printf 'a1'; } >"$out/largest-size.pac"
{ printf 'QZFP\0\0\0'; byte 3; byte 1; le32 1; } >"$out/cut-directory.pac"
