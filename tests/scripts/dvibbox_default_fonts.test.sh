#!/usr/bin/env bash
# examples/dvibbox, a driver that never registers the outline font type, run with no font
# configuration of its own (TEXFONTDESC unset: the configuration installed with the library) on
# a TeX document and on a groff document: it reads every page, names the fonts it finds nowhere
# and ends with status 0. With a configuration that has only a "box" line of TFM files it measures
# the characters by their TFM boxes: the text of the TeX page then has ink.
set -euo pipefail
build=$1 src=$2
bbox=$build/examples/dvibbox
[ -x "$bbox" ] || { echo "skipped: dvibbox is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
clean() { env -u TEXFONTDESC -u PKFONTS -u GFFONTS "$@"; }

tex=$src/tests/data/render/tex.dvi
clean "$bbox" "$tex" >"$tmp/tex.out" 2>"$tmp/tex.err" || fail "dvibbox on tex.dvi: $(cat "$tmp/tex.err")"
[ "$(grep -c '^page [0-9]*: ' "$tmp/tex.out")" -eq 4 ] || fail "not one line per page: $(cat "$tmp/tex.out")"
grep -q 'no font for cmr10' "$tmp/tex.err" || fail "the missing cmr10 is not named"

if command -v groff >/dev/null; then
  printf '.ll 5i\nHello \\fBworld\\fP.\n.bp\nA second page \\(*a.\n' | groff -Tdvi >"$tmp/groff.dvi"
  clean "$bbox" "$tmp/groff.dvi" >"$tmp/groff.out" 2>"$tmp/groff.err" ||
    fail "dvibbox on groff's DVI: $(cat "$tmp/groff.err")"
  [ "$(grep -c '^page [0-9]*: ' "$tmp/groff.out")" -eq 2 ] || fail "groff: $(cat "$tmp/groff.out")"
else
  echo "note: groff is not installed; only the TeX document was read"
fi

# Metrics only, from a box line: cmr10's TFM from the test tree.
echo "font box * 0 $src/tests/data/tfm/%f.tfm" >"$tmp/fontdesc"
TEXFONTDESC=$tmp/fontdesc "$bbox" "$tex" >"$tmp/box.out" 2>"$tmp/box.err" || fail "box: $(cat "$tmp/box.err")"
head -1 "$tmp/box.out" | grep -q '^page 1: [-0-9]* [-0-9]* [-0-9]* [-0-9]*$' || fail "box: $(cat "$tmp/box.out")"
[ "$(head -1 "$tmp/box.out")" != "$(head -1 "$tmp/tex.out")" ] || fail "TFM boxes add no ink"
echo "dvibbox reads TeX and groff documents with the default configuration"
