#!/usr/bin/env bash
# Writes the seed corpora of the object layer's fuzz entries from the real files of a build: the
# registry that olereg writes for VESKO.OCX and the fake component, their type libraries and their
# resource sections, each also damaged in a few typical ways. The files are committed; run this
# again only to change the seeds.
#   make-corpus.sh BUILD_DIR   (a dev build with VESKO, ole_fake_module, olereg and the .tlb files)
set -euo pipefail
build=$(cd "${1:?usage: make-corpus.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
mkdir -p "$out/registry" "$out/typelib" "$out/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cut_to FILE BYTES OUT: the first BYTES bytes of FILE
cut_to() { head -c "$2" "$1" >"$3"; }
# flip FILE OFFSET BYTE OUT: FILE with one byte replaced
flip() { cp "$1" "$4"; printf "\\$(printf '%03o' "$3")" | dd of="$4" bs=1 seek="$2" conv=notrunc status=none; }

# --- registry -----------------------------------------------------------------------------------
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config VESKO_SYSTEM_REGISTRY=$work/system "$build/bin/olereg" \
  "$build/bin/VESKO.OCX" >/dev/null
XDG_CONFIG_HOME=$work/config VESKO_SYSTEM_REGISTRY=$work/system "$build/bin/olereg" \
  "$build/bin/FAKECTL.OCX" >/dev/null
XDG_CONFIG_HOME=$work/config VESKO_SYSTEM_REGISTRY=$work/system "$build/bin/olereg" \
  --set 'HKEY_CURRENT_USER\Software\VESKO' PortAccess sim >/dev/null
reg=$work/config/vesko/registry
# The paths of this machine do not belong in the seeds.
sed -e "s|$build/bin|/usr/lib/x86_64-linux-gnu/vesko|g" "$reg" >"$out/registry/registered.reg"
printf 'KIT-REGISTRY 1\r\n# hand written\r\n\r\n[HKEY_CURRENT_USER\\Software\\VESKO]  \r\n@="d"\r\n"PortAccess"="ppdev"\r\n' \
  >"$out/registry/hand-written-crlf.reg"
printf 'KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\Weird%%25Key%%02]]\n"name \\"with\\" = sign"="a \\"q\\" C:\\\\p\\nl2\\tt\\x01\\x7F end"\n[hkey_current_user\\WEIRD%%25key%%02]]\n"NAME \\"WITH\\" = SIGN"="replaced"\n' \
  >"$out/registry/escapes-and-case.reg"
printf 'KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\CLSID\\{1}\\A\\B\\C\\D\\E\\F\\G\\H]\n[HKEY_CLASSES_ROOT\\CLSID\\{1}\\A]\n@="x"\n' \
  >"$out/registry/nested.reg"
printf '[Settings]\nkey=value\n' >"$out/registry/foreign-file.reg"
printf 'KIT-REGISTRY 1\n@="x"\n' >"$out/registry/value-before-key.reg"
printf 'KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@="abc\n' >"$out/registry/unterminated-text.reg"
printf 'KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n"n"="\\q"\n' >"$out/registry/unknown-escape.reg"
printf 'KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A%%G1]\n' >"$out/registry/bad-percent-escape.reg"
printf 'KIT-REGISTRY 1\n[\\\\]\n' >"$out/registry/empty-key-name.reg"
cut_to "$out/registry/registered.reg" 300 "$out/registry/registered-cut.reg"

# --- type libraries -----------------------------------------------------------------------------
tlb_vesko=$build/portctl/vesko.tlb
tlb_fake=$build/platform/ole/test/fake.tlb
cp "$tlb_vesko" "$out/typelib/vesko.tlb"
cp "$tlb_fake" "$out/typelib/fake.tlb"
cut_to "$tlb_vesko" $(( $(stat -c %s "$tlb_vesko") - 1 )) "$out/typelib/vesko-cut-by-one.tlb"
cut_to "$tlb_vesko" 40 "$out/typelib/vesko-cut-in-header.tlb"
{ cat "$tlb_vesko"; printf 'X'; } >"$out/typelib/vesko-one-byte-more.tlb"
flip "$tlb_vesko" 4 2 "$out/typelib/vesko-version-2.tlb"
flip "$tlb_vesko" 27 255 "$out/typelib/vesko-long-name.tlb"
cp "$here/../../../portctl/test/damaged.tlb" "$out/typelib/damaged.tlb"

# --- module files -------------------------------------------------------------------------------
# The resource section alone, in a small ELF file, keeps the seeds small.
objcopy --only-section=.kitrsrc "$build/bin/VESKO.OCX" "$out/resources/vesko-resources.elf"
objcopy --only-section=.kitrsrc "$build/bin/FAKECTL.OCX" "$out/resources/fake-resources.elf"
objcopy --remove-section=.kitrsrc "$out/resources/fake-resources.elf" "$out/resources/no-resources.elf"
objcopy --dump-section=.kitrsrc="$out/resources/fake-table.krsc" "$build/bin/FAKECTL.OCX" "$work/x"
elf=$out/resources/vesko-resources.elf
cut_to "$elf" 64 "$out/resources/header-only.elf"
cut_to "$elf" 40 "$out/resources/cut-header.elf"
flip "$elf" 4 1 "$out/resources/32-bit.elf"
flip "$elf" 58 8 "$out/resources/small-section-entries.elf"   # e_shentsize < 64
flip "$elf" 62 200 "$out/resources/name-table-index-past-end.elf"
printf 'KRSC\001\000\377\377' >"$out/resources/table-count-past-end.krsc"
# One entry whose bytes would run one past the blob's end, and one that ends exactly there.
printf 'KRSC\001\000\001\000\005\000\001\000\011\004\000\000\030\000\000\000\003\000\000\000ab' \
  >"$out/resources/entry-past-end.krsc"
printf 'KRSC\001\000\001\000\005\000\001\000\011\004\000\000\030\000\000\000\002\000\000\000ab' \
  >"$out/resources/entry-to-the-end.krsc"
