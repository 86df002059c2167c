#!/usr/bin/env bash
# dvirender -f svg beside dvisvgm --no-fonts on the same documents, both drawing glyphs as
# paths from the same Latin Modern outlines (dvisvgm through lmodern's maps): the time of one
# run for all the pages (best of three, the SVG files written to disk) and the bytes written.
# Documents: the 100-page groff -Tdvi document of bench/render/versus.sh, and 40 pages of
# bash(1) where its man page is installed. Prints the figures and the ratios; not a test.
#     bench/render/svg.sh [BUILD_DIR]      (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
LM=/usr/share/texmf/fonts
for tool in groff dvisvgm bc; do
  command -v $tool > /dev/null || { echo "$tool is not installed"; exit 1; }
done
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
python3 "$SRC/bench/render/long-doc.py" 100 CW > $T/long.tr
groff -Tdvi $T/long.tr > $T/long.dvi
docs="long"
if [ -f /usr/share/man/man1/bash.1.gz ]; then
  zcat /usr/share/man/man1/bash.1.gz | groff -man -Tdvi > $T/bash.dvi 2> /dev/null
  docs="$docs bash"
fi
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
export TFMFONTS=$SRC/tests/data/render/fonts:$SRC/tests/data/render/tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
mkdir $T/ours $T/ref
best() { # DIR COMMAND...: best wall time of three runs, DIR emptied before each
  local dir=$1 best= t start end
  shift
  for run in 1 2 3; do
    rm -f $dir/*
    start=$(date +%s.%N)
    "$@" > /dev/null 2> $T/err || { cat $T/err; exit 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo $best
}
for doc in $docs; do
  pages=1-; [ $doc = bash ] && pages=1-40
  sel=(); [ $doc = bash ] && sel=(-p =1-40)
  ours=$(best $T/ours $BUILD/dvi/dvirender -f svg -d 150 "${sel[@]}" -o $T/ours $T/$doc.dvi)
  ref=$(best $T/ref dvisvgm --no-fonts --no-specials=ps --fontmap=$T/cm-lm.map --page=$pages \
    -o "$T/ref/p-%3p.svg" $T/$doc.dvi)
  n=$(ls $T/ours | wc -l)
  [ "$n" = "$(ls $T/ref | wc -l)" ] || { echo "$doc: $n pages against $(ls $T/ref | wc -l)"; exit 1; }
  ob=$(cat $T/ours/* | wc -c) rb=$(cat $T/ref/* | wc -c)
  printf '%s, %d pages: dvirender -f svg %.3f s, %d bytes; dvisvgm --no-fonts %.3f s, %d bytes\n' \
    $doc $n $ours $ob $ref $rb
  printf '  dvirender is %.1fx as fast, its files %.0f%% of the size\n' \
    "$(echo "$ref / $ours" | bc -l)" "$(echo "100 * $ob / $rb" | bc -l)"
done
