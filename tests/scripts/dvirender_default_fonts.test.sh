#!/usr/bin/env bash
# dvirender with no font setup at all (no -c, TEXFONTDESC unset): the default configuration
# written into the build tree finds Latin Modern's outlines through lmodern's maps. A groff -Tdvi
# man page and ms document (groff's Computer Modern names: R, B, I, CW, symbols) and the TeX
# engine's DVI of tests/data/render (cmr10, cmmi10, cmsy10, cmr7, ...) draw every page, say
# nothing and end with status 0; each page's ink lies where dvisvgm's drawing with the same
# outlines (rsvg-convert at the same resolution) has it, as inkcompare.py measures: no shift,
# and an overlap after a one-pixel dilation of about 0.8 (1-bit pages, which the PK fonts'
# pages reach as well; grey pages come closer).
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
LM=/usr/share/texmf/fonts
for tool in groff dvisvgm rsvg-convert pngtopnm ppmtopgm python3; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f $LM/type1/public/lm/lmr10.pfb ] || { echo "SKIP: Debian's lmodern is not installed"; exit 77; }
grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc ||
  { echo "SKIP: built without outline fonts"; exit 77; }
DPI=150 MIN_IOU=0.78
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC PKFONTS GFFONTS
groff -man -Tdvi $SRC/doc/dvirender.1 > $T/man.dvi 2> $T/groff.err
groff -ms -Tdvi > $T/ms.dvi <<'MS'
.TL
Fonts of a document
.AU
A. Writer
.NH
Roman, \fBbold\fP, \fIitalic\fP, \f(CWtypewriter\fP
.PP
Greek \(*a\(*b\(*g, symbols \(<= \(>= \(+- \(mu \(sr \(if \(is \(de,
and dashes \(em and \(en; ligatures: fluffy office.
MS
cp $DATA/tex.dvi $T/tex.dvi
cat $LM/map/dvips/lm/lm-rep-cmtext.map $LM/map/dvips/lm/lm-rep-cmother.map > $T/cm-lm.map
export T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm
fail=0
for doc in man ms tex; do
  mkdir $T/$doc
  st=0
  $BUILD/dvi/dvirender -s -f pbm -d $DPI -P letter -o $T/$doc $T/$doc.dvi 2> $T/$doc.err || st=$?
  [ $st -eq 0 ] || { echo "$doc: status $st"; fail=1; }
  if [ -s $T/$doc.err ]; then echo "$doc: dvirender said:"; cat $T/$doc.err; fail=1; fi
  # TFMs for dvisvgm's positions: the engine's Computer Modern ones for the TeX file; groff's
  # files were made without TFMs and hold every position themselves.
  TFMFONTS=$DATA/fonts dvisvgm --no-fonts --no-specials --fontmap=$T/cm-lm.map --bbox=-1in,-1in,7.5in,10in \
    --page=1- -o "$T/$doc/ref-%p.svg" $T/$doc.dvi > $T/$doc.svglog 2>&1 || { cat $T/$doc.svglog; exit 1; }
  n=0
  for svg in $T/$doc/ref-*.svg; do
    n=$((n + 1))
    p=$(printf %03d $n)
    rsvg-convert -b white -d $DPI -p $DPI $svg | pngtopnm | ppmtopgm > $T/$doc/ref-$p.pgm
    [ -f $T/$doc/page-$p.pbm ] || { echo "$doc page $n: no page-$p.pbm"; fail=1; continue; }
    echo -n "$doc page $n: "
    python3 $DATA/inkcompare.py $T/$doc/page-$p.pbm $T/$doc/ref-$p.pgm $MIN_IOU || fail=1
  done
  drawn=$(ls $T/$doc/page-*.pbm | wc -l)
  [ $drawn -eq $n ] || { echo "$doc: $drawn images for $n pages"; fail=1; }
done
exit $fail
