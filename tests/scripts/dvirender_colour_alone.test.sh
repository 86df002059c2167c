#!/usr/bin/env bash
# A real TeX file whose colours run across pages (tests/data/render/tex-colour.dvi, made by
# make-tex-colour.js beside it: xcolor's push on page 1 popped on page 3, \pagecolor on page 2
# and again on page 5): each page drawn alone with -p must be, byte for byte, the image of the
# same page when every page is drawn, and those images must show the inherited colours.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$DATA/fonts" "$DATA/fonts" > $T/fontdesc
IN=$DATA/tex-colour.dvi
formats=pgm
$BUILD/dvi/dvirender --help | grep -q 'built without libpng' || formats="pgm png"
for f in $formats; do
  mkdir $T/all-$f
  $BUILD/dvi/dvirender -s -f $f -a 1 -d 150 -c $T/fontdesc -o $T/all-$f $IN 2> $T/err ||
    { cat $T/err; exit 1; }
  pages=$(ls $T/all-$f | wc -l)
  [ "$pages" = 7 ] || { echo "FAIL: $pages pages drawn"; exit 1; }
  for n in 1 2 3 4 5 6 7; do
    mkdir $T/one-$f-$n
    $BUILD/dvi/dvirender -s -f $f -a 1 -d 150 -c $T/fontdesc -o $T/one-$f-$n -p =$n $IN 2> $T/err ||
      { cat $T/err; exit 1; }
    name=$(printf 'page-%03d.%s' $n $f)
    cmp -s $T/all-$f/$name $T/one-$f-$n/$name || { echo "FAIL: $name drawn alone differs"; exit 1; }
  done
done
python3 - $T/all-pgm <<'PY'
import sys
d = sys.argv[1]
def page(n):
    data = open("%s/page-%03d.pgm" % (d, n), "rb").read()
    head, w, h, mx, px = data.split(maxsplit=4)
    assert head == b"P5" and mx == b"255"
    return int(w), px
# page: (darkest ink is black, the paper is white)
want = {1: (True, True), 2: (False, False), 3: (True, False), 4: (True, False), 5: (True, True)}
for n, (black, white) in want.items():
    w, px = page(n)
    ink = min(px)
    if (ink == 0) != black:
        sys.exit("page %d: darkest ink %d, want %s" % (n, ink, "black" if black else "colour"))
    if (px[0] == 255) != white:
        sys.exit("page %d: paper %d, want %s" % (n, px[0], "white" if white else "yellow"))
print("7 pages, each alone as in the whole; colours and paper inherited across pages")
PY
