#!/usr/bin/env bash
# Writes the dialog template reader's seed corpus: the control's real templates (as written and in
# the canonical form the template compiler puts into the module) and damaged ones for each refusal.
# The files are committed; run this again only to change the seeds.
#   make-corpus.sh BUILD_DIR   (a build with the dlgc tool)
set -euo pipefail
build=$(cd "${1:?usage: make-corpus.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
templates=$here/../../../portctl/resources
out=$here/corpus
mkdir -p "$out"

cp "$templates/about.dlgt" "$out/about.dlgt"
cp "$templates/proppage.dlgt" "$out/proppage.dlgt"
"$build/bin/dlgc" "$templates/about.dlgt" "$out/about.dlg"
"$build/bin/dlgc" "$templates/proppage.dlgt" "$out/proppage.dlg"

# Every statement, escapes and each control class, with comments, blank lines and CR LF ends.
printf 'KITDIALOG 1\r\n# comment\r\n\r\nSTYLE WS_CHILD|WS_BORDER | DS_SETFONT\r\nRECT 0 0 32767 32767\r\nCAPTION "a \\"q\\" \\\\ b|c"\r\nFONT 72 "Face"\r\nCONTROL EDIT "" 65535 1 2 3 4 ES_LEFT | WS_TABSTOP\r\nCONTROL BUTTON "&OK" 0 5 6 7 8 BS_PUSHBUTTON\r\nCONTROL STATIC " 7" -1 0 0 16 16 SS_CENTER | SS_RIGHT\r\n' \
  >"$out/every-statement.dlgt"

# damaged NAME: the template on stdin
damaged() { cat >"$out/$1.dlgt"; }
printf 'KITDIALOG 2\nSTYLE WS_POPUP\nRECT 0 0 10 10\n' | damaged version-2
printf 'DIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\n' | damaged foreign-magic
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 32768 10\n' | damaged rect-too-large
printf 'KITDIALOG 1\nSTYLE WS_POPUP | WS_FANCY\nRECT 0 0 10 10\n' | damaged unknown-style
printf 'KITDIALOG 1\nSTYLE WS_POPUP WS_CHILD\nRECT 0 0 10 10\n' | damaged styles-not-joined
printf 'KITDIALOG 1\nSTYLE WS_POPUP | DS_SETFONT\nRECT 0 0 10 10\n' | damaged setfont-without-font
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\nCAPTION "open\n' | damaged unterminated-caption
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\nCAPTION "a \\q"\n' | damaged unknown-escape
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\nCONTROL STATIC "x" 65536 0 0 1 1 SS_LEFT\n' |
  damaged id-too-large
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\nCONTROL STATIC "x" 1 0 0 1 1 SS_ICON\n' |
  damaged icon-without-number
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\nCONTROL LISTBOX "x" 1 0 0 1 1 WS_VISIBLE\n' |
  damaged unknown-class
printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10 11\n' | damaged text-after-statement
printf 'KITDIALOG 1\nRECT 0 0 10 10\n' | damaged no-style
{
  printf 'KITDIALOG 1\nSTYLE WS_POPUP\nRECT 0 0 10 10\n'
  for i in $(seq 256); do printf 'CONTROL EDIT "" %d 0 0 1 1 ES_LEFT\n' "$i"; done
} | damaged too-many-controls
