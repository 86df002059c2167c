#!/usr/bin/env bash
# Pages per second of dvirender at 150 dpi (PNG, grey, its default anti-aliasing and default
# font configuration: Latin Modern outlines) beside dvisvgm on the same 100-page groff -Tdvi
# document (A4, four fonts, about 2800 characters a page), in one run: dvisvgm --no-fonts alone
# (DVI to SVG, glyphs as paths) and dvisvgm followed by rsvg-convert to PNG at 150 dpi (DVI to
# the same kind of image). dvisvgm uses the same Latin Modern outlines through lmodern's maps.
# Prints the figures and the ratios; not a test.
#     bench/render/versus.sh [BUILD_DIR]      (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
LM=/usr/share/texmf/fonts
for tool in groff dvisvgm rsvg-convert bc; do
  command -v $tool > /dev/null || { echo "$tool is not installed"; exit 1; }
done
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
python3 "$SRC/bench/render/long-doc.py" 100 CW > $T/long.tr
groff -Tdvi $T/long.tr > $T/long.dvi
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
export TFMFONTS=$SRC/tests/data/render/fonts:$SRC/tests/data/render/tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
mkdir $T/ours $T/svg
# Best of three for each; the SVG and PNG files are written to disk in all of them.
best() {
  local best= t start end
  for run in 1 2 3; do
    rm -f $T/ours/* $T/svg/*
    start=$(date +%s.%N)
    "$@" > /dev/null 2> $T/err || { cat $T/err; exit 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo $best
}
svg_then_png() {
  dvisvgm --no-fonts --no-specials=ps --fontmap=$T/cm-lm.map --page=1- -o "$T/svg/p-%3p.svg" $T/long.dvi
  for f in $T/svg/p-*.svg; do rsvg-convert -b white -d 150 -p 150 -o ${f%.svg}.png $f; done
}
ours=$(best $BUILD/dvi/dvirender -s -d 150 -o $T/ours $T/long.dvi)
[ -s $T/err ] && { echo "dvirender said:"; cat $T/err; exit 1; }
[ "$(ls $T/ours | wc -l)" = 100 ] || { echo "dvirender drew $(ls $T/ours | wc -l) pages"; exit 1; }
svg=$(best dvisvgm --no-fonts --no-specials=ps --fontmap=$T/cm-lm.map --page=1- -o "$T/svg/p-%3p.svg" $T/long.dvi)
both=$(best svg_then_png)
rate() { echo "100 / $1" | bc -l; }
printf 'dvirender -d 150 (PNG, grey):          %6.1f pages/s (%.2f s)\n' "$(rate $ours)" $ours
printf 'dvisvgm --no-fonts (SVG only):          %6.1f pages/s (%.2f s)  dvirender is %.1fx as fast\n' \
  "$(rate $svg)" $svg "$(echo "$svg / $ours" | bc -l)"
printf 'dvisvgm + rsvg-convert -d 150 (PNG):    %6.1f pages/s (%.2f s)  dvirender is %.1fx as fast\n' \
  "$(rate $both)" $both "$(echo "$both / $ours" | bc -l)"
