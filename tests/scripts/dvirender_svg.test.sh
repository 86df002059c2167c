#!/usr/bin/env bash
# dvirender's SVG pages drawn by an independent SVG renderer (rsvg-convert) against dvirender's
# own PNG of the same pages (ink overlap at least 0.97 after a one-pixel dilation,
# inkcompare.py) and against dvisvgm's drawing of the text pages (at least 0.95). Real files:
# a TeX engine's (tests/data/render/tex.dvi, tex-doc.dvi, tex-colour.dvi: text in many fonts
# and sizes, mathematics, rules, colour) and groff -Tdvi output made now (the man page
# doc/pagecull.1, and drawings.ms with \D escapes and pic, at 300 dpi, where its thinnest
# lines are more than a pixel wide). Also: a turned page, tight images (the size the PNG has),
# bitmap glyphs drawn as their pixels in rectangles of runs, every file well-formed XML with
# every glyph it uses defined once, byte sizes beside dvisvgm --no-fonts, and Chromium's
# drawing where it is installed.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
LM=/usr/share/texmf/fonts
for tool in dvisvgm rsvg-convert pngtopnm ppmtopgm python3 groff; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f $LM/type1/public/lm/lmr10.pfb ] || { echo "SKIP: Debian's lmodern is not installed"; exit 77; }
if $BUILD/dvi/dvirender --help | grep -q 'built without libpng'; then
  echo "SKIP: dvirender was built without libpng"; exit 77
fi
if [ -f $BUILD/share/dvisupport/fontdesc ] && ! grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc; then
  echo "SKIP: dvirender was built without outline fonts (no FreeType)"; exit 77
fi
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
R="$BUILD/dvi/dvirender -s" # -s: no progress line, so that stderr holds the warnings only
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
cp $DATA/tex.dvi $DATA/tex-doc.dvi $DATA/tex-colour.dvi $T/
groff -man -Tdvi $SRC/doc/pagecull.1 > $T/man.dvi 2> /dev/null
groff -ms -p -Tdvi $DATA/drawings.ms > $T/drawings.dvi
export TFMFONTS=$DATA/fonts:$DATA/tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
# Pages with drawings or colour (positions in the file), not compared with dvisvgm, which
# reads some tpic drawings otherwise than groff writes them.
declare -A PICTURES=([tex-doc]="4" [drawings]="1 2")
declare -A DPI=([drawings]=300)
fail=0
grey() { pngtopnm "$1" | ppmtopgm 2> /dev/null || pngtopnm "$1"; }
pngsize() { python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:]))' "$1"; }
wellformed() { # SVG...: XML, every <use> of a glyph defined in the file, each defined once
  python3 - "$@" <<'EOF'
import sys, xml.etree.ElementTree as ET
X = "{http://www.w3.org/1999/xlink}href"
for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    ids = [e.get("id") for e in root.iter() if e.get("id")]
    if len(ids) != len(set(ids)):
        sys.exit("%s: a glyph defined twice" % path)
    for e in root.iter("{http://www.w3.org/2000/svg}use"):
        if e.get(X)[1:] not in ids:
            sys.exit("%s: <use> of %s, which is not defined" % (path, e.get(X)))
EOF
}
for doc in tex tex-doc tex-colour man drawings; do
  dpi=${DPI[$doc]:-150}
  out=$T/$doc
  mkdir -p $out
  for fmt in png svg; do
    if ! $R -f $fmt -d $dpi -P letter -o $out $T/$doc.dvi 2> $T/err || [ -s $T/err ]; then
      echo "$doc: dvirender -f $fmt said:"; cat $T/err; fail=1; continue 2
    fi
  done
  wellformed $out/*.svg || fail=1
  dvisvgm --no-fonts --no-specials=ps --fontmap=$T/cm-lm.map --bbox=-1in,-1in,7.5in,10in \
    --page=1- -o "$out/ref-%p.svg" $T/$doc.dvi > $T/svglog 2>&1 || { cat $T/svglog; exit 1; }
  n=0
  for svg in $(ls $out/page-*.svg); do
    n=$((n + 1))
    png=${svg%.svg}.png
    rsvg-convert -b white -d $dpi -p $dpi $svg > $out/svg-$n.png
    grey $out/svg-$n.png > $out/svg-$n.pgm
    grey $png > $out/png-$n.pgm
    echo -n "$doc page $n at $dpi dpi, SVG against PNG: "
    python3 $DATA/inkcompare.py $out/png-$n.pgm $out/svg-$n.pgm 0.97 || fail=1
    if [[ " ${PICTURES[$doc]:-} " != *" $n "* ]]; then
      ref=$(ls $out/ref-*.svg | sort -V | sed -n "${n}p")
      rsvg-convert -b white -d $dpi -p $dpi $ref | pngtopnm | ppmtopgm > $out/ref-$n.pgm
      echo -n "$doc page $n at $dpi dpi, SVG against dvisvgm: "
      python3 $DATA/inkcompare.py $out/svg-$n.pgm $out/ref-$n.pgm 0.95 || fail=1
    fi
  done
  [ $n -gt 0 ] || { echo "$doc: no SVG pages"; fail=1; }
  ours=$(cat $out/page-*.svg | wc -c) theirs=$(cat $out/ref-*.svg | wc -c)
  echo "$doc: $n pages, SVG $ours bytes, dvisvgm --no-fonts $theirs bytes"
  # Smaller than dvisvgm's: glyphs defined once and placed in integers, drawings without the
  # points a straight line passes through.
  [ $ours -lt $theirs ] || { echo "$doc: SVG not smaller than dvisvgm's"; fail=1; }
done

# A turned page and tight images: the SVG the size of the PNG (a pixel more or less where ink
# of the least coverage is left out of the PNG's box), drawn alike.
mkdir $T/turn $T/tight
$R -R 1 -P letter -f svg -d 150 -o $T/turn $T/tex-doc.dvi && $R -R 1 -P letter -d 150 -o $T/turn $T/tex-doc.dvi
rsvg-convert -b white -d 150 -p 150 $T/turn/page-001.svg | pngtopnm | ppmtopgm > $T/turn/svg.pgm
grey $T/turn/page-001.png > $T/turn/png.pgm
echo -n "tex-doc page 1 turned: "
python3 $DATA/inkcompare.py $T/turn/png.pgm $T/turn/svg.pgm 0.97 || fail=1
$R -T tight -M 2 -P letter -f svg -d 150 -o $T/tight $T/tex-doc.dvi && $R -T tight -M 2 -P letter -d 150 -o $T/tight $T/tex-doc.dvi
for svg in $T/tight/page-00[1-4].svg; do
  rsvg-convert -d 150 -p 150 $svg > $T/tight/drawn.png
  a=($(pngsize $T/tight/drawn.png))
  b=($(pngsize ${svg%.svg}.png))
  if [ $(( (a[0] - b[0]) * (a[0] - b[0]) )) -gt 1 ] || [ $(( (a[1] - b[1]) * (a[1] - b[1]) )) -gt 1 ]; then
    echo "$(basename $svg): tight SVG ${a[*]}, PNG ${b[*]}"; fail=1
  fi
done

# Bitmap glyphs (the PK fonts of tests/data/render/fonts, drawn in whole pixels): the SVG
# holds their pixels exactly, as rectangles of runs, far fewer than the pixels.
mkdir $T/pk
printf 'font pk * 0 %s/%%f.%%dpk\n' "$DATA/fonts" > $T/fontdesc
$R -c $T/fontdesc -a 1 -P letter -f svg -d 150 -o $T/pk $T/tex.dvi
$R -c $T/fontdesc -a 1 -P letter -f pbm -d 150 -o $T/pk $T/tex.dvi
rsvg-convert -b white -d 150 -p 150 $T/pk/page-001.svg | pngtopnm | ppmtopgm > $T/pk/svg.pgm
echo -n "tex page 1 in bitmap fonts: "
python3 $DATA/inkcompare.py $T/pk/page-001.pbm $T/pk/svg.pgm 0.99 || fail=1
python3 - $T/pk/page-001.svg $T/pk/page-001.pbm <<'EOF' || fail=1
import re, sys
svg = open(sys.argv[1]).read()
defs = svg[svg.index("<defs>"):svg.index("</defs>")]
rects = defs.count("z")
data = open(sys.argv[2], "rb").read().split(b"\n", 2)[2]
glyph_ink = sum(bin(b).count("1") for b in data)
print("bitmap glyphs: %d rectangles in the definitions, %d ink pixels on the page" % (rects, glyph_ink))
if rects * 4 > glyph_ink:
    sys.exit("not compact")
EOF

# Chromium, where installed, draws the SVG pages as dvirender's PNG: the first page of the TeX
# file and of the man page at 150 dpi (a letter page of 816 by 1056 CSS pixels at 150/96 device
# pixels each). A browser's anti-aliasing sets edges a shade darker than rsvg-convert's (about
# 2 % more ink), so the overlap is 0.94 to 0.95 where rsvg-convert's is 0.97 to 0.98; the ink
# of each is still within a pixel of the other's (ours_in, ref_in).
chrome=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
if [ -n "$chrome" ]; then
  for doc in tex man; do
    timeout 120 "$chrome" --headless --disable-gpu --no-sandbox --hide-scrollbars \
      --window-size=816,1056 --force-device-scale-factor=1.5625 --screenshot=$T/$doc/shot.png \
      file://$T/$doc/page-001.svg > /dev/null 2>&1 || true
    if [ ! -s $T/$doc/shot.png ]; then
      echo "Chromium is installed but drew nothing here: its drawing not compared"
      break
    fi
    grey $T/$doc/shot.png > $T/$doc/shot.pgm
    echo -n "$doc page 1 at 150 dpi drawn by Chromium: "
    python3 $DATA/inkcompare.py $T/$doc/png-1.pgm $T/$doc/shot.pgm 0.93 || fail=1
  done
else
  echo "Chromium is not installed: its drawing not compared"
fi
exit $fail
