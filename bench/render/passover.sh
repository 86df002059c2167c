#!/usr/bin/env bash
# What drawing one page alone with -p costs when the pages before it must be passed over for
# the specials it inherits: the last page of a 2000-page groff -Tdvi document (A4, four fonts;
# groff writes a colour special on every page, so every page before is run for its specials)
# and of the same file with those specials renamed (no page holds a colour special, so the
# pages before are only searched for the keywords, not run), beside the first page of each
# (nothing to pass over). Prints the figures; not a test.
#     bench/render/passover.sh [BUILD_DIR]      (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
/usr/bin/python3 $SRC/tests/data/render/make-fonts.py --dpi 150 --out $T/fonts > /dev/null 2>&1
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' $T/fonts $T/fonts > $T/fontdesc
python3 "$SRC/bench/render/long-doc.py" 2000 > $T/long.tr
groff -Tdvi $T/long.tr > $T/colour.dvi
# Same length, so the file stays valid: the specials become unknown keywords.
LC_ALL=C sed 's/color gray 0/colxr gray 0/g' $T/colour.dvi > $T/plain.dvi
mkdir $T/out
best() {   # best of 5 runs of dvirender with the given arguments, in milliseconds
  local b=
  for run in 1 2 3 4 5; do
    local start end t
    start=$(date +%s%N)
    $BUILD/dvi/dvirender -s -f pbm -d 150 -c $T/fontdesc -o $T/out "$@" 2> /dev/null
    end=$(date +%s%N)
    t=$(( (end - start) / 1000000 ))
    if [ -z "$b" ] || [ $t -lt $b ]; then b=$t; fi
  done
  echo $b
}
size=$(stat -c %s $T/colour.dvi)
for f in colour plain; do
  first=$(best -p =1 $T/$f.dvi)
  last=$(best -p =2000 $T/$f.dvi)
  printf 'dvirender -p, %s file (%d bytes, 2000 pages): page 1 alone %d ms, page 2000 alone %d ms\n' \
    $f $size $first $last
done
