#!/usr/bin/env bash
# Formulas per second: dvirender drawing 300 one-formula DVI files (made by a real TeX engine,
# bench/render/make-formulas.js) as tight PNG images at 150 dpi, one process per formula and one
# --batch run for all (names on standard input, a line back for each), beside dvisvgm
# --no-fonts (SVG, one process per formula, as formula tools call it). Both draw with Latin
# Modern's outlines through lmodern's maps (dvirender through its default configuration).
# Each figure is given cold (the first pass over the files) and warm (the best of the two
# passes after it). Prints the figures and the batch run's time as a share of dvisvgm's; not
# a test.
#     bench/render/batch.sh [BUILD_DIR] [COUNT]       (default: build 300; needs `npm ci` in tests/node)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
N=${2:-300}
LM=/usr/share/texmf/fonts
for tool in node dvisvgm bc; do
  command -v $tool > /dev/null || { echo "$tool is not installed"; exit 1; }
done
[ -d $SRC/tests/node/node_modules/node-tikzjax ] || { echo "run npm ci in tests/node first"; exit 1; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
node $SRC/bench/render/make-formulas.js $N $T
mkdir $T/one $T/png $T/svg
for i in $(seq 1 $N); do
  $BUILD/dvi/pagecull -s -i $T/all.dvi -o $T/one/f$(printf %04d $i).dvi =$i
done
ls $T/one/*.dvi > $T/list
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
export TFMFONTS=$T/tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm

svgm_each() {
  for f in $T/one/*.dvi; do dvisvgm --no-fonts --fontmap=$T/cm-lm.map -o $T/svg/%f.svg $f 2> /dev/null; done
}
ours_each() {
  for f in $T/one/*.dvi; do $BUILD/dvi/dvirender -s -d 150 -T tight -o $T/png $f; done
}
ours_batch() {
  $BUILD/dvi/dvirender -d 150 -T tight -o $T/png --batch < $T/list > $T/lines
}
# Seconds for each of three passes: "cold warm" (the first, the better of the other two).
passes() {
  local cold= warm= t start end
  for pass in 1 2 3; do
    rm -f $T/png/* $T/svg/*
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$cold" ]; then cold=$t
    elif [ -z "$warm" ] || [ "$(echo "$t < $warm" | bc -l)" = 1 ]; then warm=$t; fi
  done
  echo $cold $warm
}
read svgc svgw < <(passes svgm_each)
[ "$(ls $T/svg | wc -l)" = $N ] || { echo "dvisvgm wrote $(ls $T/svg | wc -l) files"; exit 1; }
read eachc eachw < <(passes ours_each)
read batchc batchw < <(passes ours_batch)
[ "$(ls $T/png | wc -l)" = $N ] || { echo "dvirender wrote $(ls $T/png | wc -l) images"; exit 1; }
[ "$(grep -c '^ok	' $T/lines)" = $N ] || { echo "dvirender --batch:"; grep -v '^ok	' $T/lines | head; exit 1; }
rate() { echo "$N / $1" | bc -l; }
echo "$N one-formula DVI files (TeX), PNG at 150 dpi cropped tight; formulas per second, cold / warm:"
printf 'dvisvgm --no-fonts, a process a formula:   %7.0f / %7.0f   (%.2f s warm)\n' "$(rate $svgc)" "$(rate $svgw)" $svgw
printf 'dvirender, a process a formula:           %7.0f / %7.0f   (%.2f s warm)\n' "$(rate $eachc)" "$(rate $eachw)" $eachw
printf 'dvirender --batch, one run for all:       %7.0f / %7.0f   (%.3f s warm)\n' "$(rate $batchc)" "$(rate $batchw)" $batchw
printf 'dvirender --batch takes %.1f %% of the time of dvisvgm (warm; cold %.1f %%)\n' \
  "$(echo "100 * $batchw / $svgw" | bc -l)" "$(echo "100 * $batchc / $svgc" | bc -l)"
