#!/usr/bin/env bash
# dvirender -j: the time to draw a 60-page groff -Tdvi document (A4, four fonts, about 2800
# characters a page, bench/render/long-doc.py) at 150 dpi as PNG with its default font
# configuration (Latin Modern outlines), on 1, 2, 4 and 8 threads, and the speed-up against one
# thread; the images of every run are checked equal to the one-thread run's, byte for byte.
# Best of five runs each. Prints the figures; not a test.
#     bench/render/threads.sh [BUILD_DIR] [PAGES]      (default: build 60)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
PAGES=${2:-60}
for tool in groff bc; do
  command -v $tool > /dev/null || { echo "$tool is not installed"; exit 1; }
done
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
python3 "$SRC/bench/render/long-doc.py" $PAGES > $T/long.tr
groff -Tdvi $T/long.tr > $T/long.dvi
mkdir $T/one $T/out
$BUILD/dvi/dvirender -s -d 150 -j 1 -o $T/one $T/long.dvi
best() {   # best of five runs on $1 threads, in seconds
  local best= t start end
  for run in 1 2 3 4 5; do
    rm -f $T/out/*
    start=$(date +%s.%N)
    $BUILD/dvi/dvirender -s -d 150 -j $1 -o $T/out $T/long.dvi
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  diff -r -q $T/one $T/out > /dev/null || { echo "-j $1 drew other images than -j 1"; exit 1; }
  echo $best
}
echo "dvirender -d 150 (PNG) on $PAGES pages of groff -Tdvi, $(nproc) processors:"
one=$(best 1)
printf '  -j 1: %.3f s (%.0f pages/s)\n' $one "$(echo "$PAGES / $one" | bc -l)"
for j in 2 4 8; do
  t=$(best $j)
  printf '  -j %d: %.3f s (%.0f pages/s), %.2fx as fast as -j 1\n' $j $t \
    "$(echo "$PAGES / $t" | bc -l)" "$(echo "$one / $t" | bc -l)"
done
