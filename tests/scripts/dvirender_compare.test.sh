#!/usr/bin/env bash
# dvirender against an independent renderer: every page of a DVI file made by a real TeX engine
# (tests/data/render/tex.dvi) and of one made by groff -Tdvi now is drawn by dvirender with the
# Latin Modern PK fonts of tests/data/render/fonts and by dvisvgm with lmodern's Type 1 fonts
# (through lmodern's own map lines for the Computer Modern names), the SVG made a bitmap by
# rsvg-convert at the same resolution. Both images are the same letter-size paper with its
# corner at the top left pixel (dvisvgm: --bbox from -1in,-1in, the DVI origin being at one inch
# in both). inkcompare.py measures the overlap of ink after a one-pixel dilation.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
LM=/usr/share/texmf/fonts
for tool in dvisvgm rsvg-convert pngtopnm ppmtopgm python3 groff; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f $LM/type1/public/lm/lmr10.pfb ] || { echo "SKIP: Debian's lmodern is not installed"; exit 77; }
DPI=150 MIN_IOU=0.70
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$DATA/fonts" "$DATA/fonts" > $T/fontdesc
grep -h -E '^(cmr10|cmr7|cmbx10|cmti10|cmtt10|cmmi10|cmsy10) ' \
  $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
groff -Tdvi $DATA/groff-page.tr > $T/groff.dvi
cp $DATA/tex.dvi $T/tex.dvi
export TFMFONTS=$DATA/fonts T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
fail=0
for doc in tex groff; do
  mkdir $T/$doc
  $BUILD/dvi/dvirender -s -f pbm -d $DPI -P letter -c $T/fontdesc -o $T/$doc $T/$doc.dvi 2> $T/$doc.err
  if [ -s $T/$doc.err ]; then echo "$doc: dvirender said:"; cat $T/$doc.err; fail=1; fi
  dvisvgm --no-fonts --no-specials --fontmap=$T/cm-lm.map --bbox=-1in,-1in,7.5in,10in \
    --page=1- -o "$T/$doc/ref-%p.svg" $T/$doc.dvi > $T/$doc.svglog 2>&1 || { cat $T/$doc.svglog; exit 1; }
  n=0
  for svg in $T/$doc/ref-*.svg; do
    n=$((n + 1))
    p=$(printf %03d $n)
    rsvg-convert -b white -d $DPI -p $DPI $svg | pngtopnm | ppmtopgm > $T/$doc/ref-$p.pgm
    [ -f $T/$doc/page-$p.pbm ] || { echo "$doc page $n: dvirender drew no page-$p.pbm"; fail=1; continue; }
    echo -n "$doc page $n: "
    python3 $DATA/inkcompare.py $T/$doc/page-$p.pbm $T/$doc/ref-$p.pgm $MIN_IOU || fail=1
  done
  [ $n -gt 1 ] || { echo "$doc: dvisvgm drew $n pages"; fail=1; }
done
exit $fail
