#!/usr/bin/env bash
# dvirender with the fonts a Debian machine has, against an independent renderer. Real files:
# a TeX engine's (tests/data/render/tex.dvi and tex-doc.dvi: text in many fonts and sizes,
# mathematics, rules, colour) and groff -Tdvi output made now (the man page doc/pagecull.1 and
# tests/data/render/drawings.ms with \D escapes, pic and colour). dvirender draws them with its
# default configuration (no -c, no TEXFONTDESC): Latin Modern outlines in grey, PNG. dvisvgm
# draws the same pages with the same Latin Modern outlines (lmodern's own maps for the Computer
# Modern names) and rsvg-convert makes the SVG a bitmap at the same resolution. At 150 and
# 300 dpi, inkcompare.py measures the ink overlap of every page (grey below half is ink, after a
# one-pixel dilation): at least 0.95 on text pages; pages with drawings or colour are measured
# and the figure printed, with 0.75 required: dvisvgm reads some tpic drawings otherwise than
# groff and pic write them (it draws pen sizes wider than their milli-inches, and pic's
# "arc cw" as the opposite quarter, apart from the line it continues). colourcompare.py
# compares the colours where each colour special took effect.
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
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
mkdir $T/probe
probe=$($BUILD/dvi/dvirender -d 20 -o $T/probe $DATA/tex.dvi 2>&1 || true)
if [[ $probe == *"cannot read font configuration"* ]]; then
  echo "SKIP: dvirender has no default font configuration (built without FreeType?)"; exit 77
fi
# Without FreeType the default configuration has bitmap and box lines only.
if [ -f $BUILD/share/dvisupport/fontdesc ] && ! grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc; then
  echo "SKIP: dvirender was built without outline fonts (no FreeType)"; exit 77
fi
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
cp $DATA/tex.dvi $DATA/tex-doc.dvi $T/
groff -man -Tdvi $SRC/doc/pagecull.1 > $T/man.dvi 2> /dev/null
groff -ms -p -Tdvi $DATA/drawings.ms > $T/drawings.dvi
export TFMFONTS=$DATA/fonts:$DATA/tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
# Pages with drawings or colour, by document (positions in the file).
declare -A PICTURES=([tex-doc]="4" [drawings]="1 2")
fail=0
for dpi in 150 300; do
  for doc in tex tex-doc man drawings; do
    out=$T/$dpi/$doc
    mkdir -p $out
    # Letter paper for all, as dvisvgm's box below; the DVI origin one inch in, in both.
    if ! $BUILD/dvi/dvirender -s -d $dpi -P letter -o $out $T/$doc.dvi 2> $T/err; then
      echo "$doc at $dpi dpi: dvirender failed:"; cat $T/err; fail=1; continue
    fi
    if [ -s $T/err ]; then echo "$doc at $dpi dpi: dvirender said:"; cat $T/err; fail=1; fi
    dvisvgm --no-fonts --no-specials=ps --fontmap=$T/cm-lm.map --bbox=-1in,-1in,7.5in,10in \
      --page=1- -o "$out/ref-%p.svg" $T/$doc.dvi > $T/svglog 2>&1 || { cat $T/svglog; exit 1; }
    n=0
    for svg in $(ls $out/ref-*.svg | sort -V); do
      n=$((n + 1))
      img=$(ls $out/page-*.png | sed -n "${n}p")
      [ -n "$img" ] || { echo "$doc page $n: dvirender drew no image"; fail=1; continue; }
      rsvg-convert -b white -d $dpi -p $dpi $svg | pngtopnm > $out/ref-$n.ppm
      ppmtopgm $out/ref-$n.ppm > $out/ref-$n.pgm
      pngtopnm $img > $out/ours-$n.pnm
      ppmtopgm $out/ours-$n.pnm > $out/ours-$n.pgm 2> /dev/null || cp $out/ours-$n.pnm $out/ours-$n.pgm
      least=0.95 kind=text
      if [[ " ${PICTURES[$doc]:-} " == *" $n "* ]]; then least=0.75 kind=picture; fi
      echo -n "$doc page $n at $dpi dpi ($kind): "
      python3 $DATA/inkcompare.py $out/ours-$n.pgm $out/ref-$n.pgm $least || fail=1
      if grep -q "<g fill='#" $svg; then
        ppmtoppm < $out/ours-$n.pnm > $out/ours-$n.ppm 2> /dev/null
        python3 $DATA/colourcompare.py $out/ours-$n.ppm $out/ref-$n.ppm $svg $dpi | tail -1 | sed "s/^/  colours: /"
        python3 $DATA/colourcompare.py $out/ours-$n.ppm $out/ref-$n.ppm $svg $dpi > $T/colours || { cat $T/colours; fail=1; }
      fi
    done
    [ $n -gt 0 ] || { echo "$doc: dvisvgm drew no pages"; fail=1; }
  done
done
exit $fail
