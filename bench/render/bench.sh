#!/usr/bin/env bash
# Pages per second of dvirender at 300 dpi on a 500-page groff -Tdvi document (A4, four fonts,
# about 2800 characters a page), with 300-dpi Latin Modern PK fonts made by
# tests/data/render/make-fonts.py. Prints the figure; not a test.
#     bench/render/bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
/usr/bin/python3 $SRC/tests/data/render/make-fonts.py --dpi 300 --out $T/fonts > /dev/null
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' $T/fonts $T/fonts > $T/fontdesc
python3 "$SRC/bench/render/long-doc.py" 500 > $T/long.tr
groff -Tdvi $T/long.tr > $T/long.dvi
mkdir $T/out
best=
for run in 1 2 3; do
  start=$(date +%s.%N)
  $BUILD/dvi/dvirender -s -f pbm -d 300 -c $T/fontdesc -o $T/out $T/long.dvi
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  rm -f $T/out/*
done
pages=500
printf 'dvirender: %d pages (A4, 300 dpi) in %.2f s: %.0f pages/s (best of 3, PBM files written)\n' \
  $pages $best "$(echo "$pages / $best" | bc -l)"
