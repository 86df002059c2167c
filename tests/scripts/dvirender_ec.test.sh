#!/usr/bin/env bash
# EC and TC font names drawn through Latin Modern: groff -mec -Tdvi names ecrm1000, ecbx1000,
# ecti1000 and tcrm1000, which this machine does not have; with no font setup dvirender draws
# them with Latin Modern's ec-lmr10, ec-lmbx10, ec-lmri10 and ts1-lmr10 and says so once per
# font. The drawing is compared with dvisvgm's through a map that names the same outlines and
# encodings for the EC names (inkcompare.py: iou of the one-pixel dilations at least 0.95, no
# shift), dvisvgm taking its widths from Latin Modern's TFMs under the EC names. Then the
# document's own TFM is there (a stand-in with other widths, ec-lmbx10's as ecrm1000.tfm, found
# by a box line): the letters are spaced by its widths, as dvisvgm spaces them with it.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
LM=/usr/share/texmf/fonts
for tool in groff dvisvgm rsvg-convert pngtopnm ppmtopgm python3 cmp; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f $LM/type1/public/lm/lmr10.pfb ] || { echo "SKIP: Debian's lmodern is not installed"; exit 77; }
grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc ||
  { echo "SKIP: built without outline fonts"; exit 77; }
# Where the EC fonts themselves are installed (cm-super), the default configuration draws them.
if [ -n "$(find /usr/share/texlive /usr/share/texmf /usr/share/fonts -name 'ecrm1000.*' -print -quit 2>/dev/null)" ] ||
   [ -n "$(find /usr/share/texlive /usr/share/texmf -name 'sfrm1000.pf?' -print -quit 2>/dev/null)" ]; then
  echo "SKIP: the EC fonts are installed here"; exit 77
fi
DPI=300 MIN_IOU=0.95
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC PKFONTS GFFONTS VFFONTS
groff -mec -ms -Tdvi > $T/ec.dvi 2> $T/groff.err <<'MS'
.TL
Caf\[e aa] na\[i :]ve
.PP
\[u00C5]ngstr\[o :]m met a fa\[c ,]ade in Z\[u :]rich; \fBd\[e ^]j\[a `] vu\fP and
\fI\[u00E6]sthetic r\[o ^]le\fP for \(Eu\|10, 20\(de and \[u00A7]\|4.
\[u00D8]resund, \[u00DF], \[u0141]\[o aa]d\[z aa], \[u011B]\[u0161]\[y aa].
MS
for p in "ecrm1000 ec-lmr10" "ecbx1000 ec-lmbx10" "ecti1000 ec-lmri10" "tcrm1000 ts1-lmr10"; do
  set -- $p
  grep -h "^$2 " $LM/map/dvips/lm/lm-ec.map $LM/map/dvips/lm/lm-ts1.map | sed "s/^$2 /$1 /" >> $T/ec.map
  mkdir -p $T/lmtfm $T/doctfm
  cp $LM/tfm/public/lm/$2.tfm $T/lmtfm/$1.tfm
  cp $LM/tfm/public/lm/$2.tfm $T/doctfm/$1.tfm
done
cp $LM/tfm/public/lm/ec-lmbx10.tfm $T/doctfm/ecrm1000.tfm
fail=0
# draw NAME TFMDIR [dvirender options]: dvirender's and dvisvgm's pages, compared.
draw() {
  local name=$1 tfm=$2
  shift 2
  mkdir $T/$name
  $BUILD/dvi/dvirender -s -f pgm -d $DPI -P letter -o $T/$name "$@" $T/ec.dvi 2> $T/$name.err
  TFMFONTS=$tfm T1FONTS=$LM/type1/public/lm ENCFONTS=$LM/enc/dvips/lm \
    dvisvgm --no-fonts --no-specials --fontmap=$T/ec.map --bbox=-1in,-1in,7.5in,10in \
    --page=1- -o "$T/$name/ref-%p.svg" $T/ec.dvi > $T/$name.svglog 2>&1 || { cat $T/$name.svglog; exit 1; }
  rsvg-convert -b white -d $DPI -p $DPI $T/$name/ref-1.svg | pngtopnm | ppmtopgm > $T/$name/ref.pgm
  echo -n "$name: "
  python3 $DATA/inkcompare.py $T/$name/page-001.pgm $T/$name/ref.pgm $MIN_IOU || fail=1
}
draw default $T/lmtfm
printf '%s\n' \
  "$BUILD/dvi/dvirender: font ecrm1000: not found; drawn with Latin Modern's ec-lmr10" \
  "$BUILD/dvi/dvirender: font ecbx1000: not found; drawn with Latin Modern's ec-lmbx10" \
  "$BUILD/dvi/dvirender: font ecti1000: not found; drawn with Latin Modern's ec-lmri10" \
  "$BUILD/dvi/dvirender: font tcrm1000: not found; drawn with Latin Modern's ts1-lmr10" > $T/want.err
diff <(sort $T/want.err) <(sort $T/default.err) || { echo "dvirender's warnings differ"; fail=1; }
{ cat $BUILD/share/dvisupport/fontdesc; echo "font box * 0 $T/doctfm/%f.tfm"; } > $T/fontdesc
draw owntfm $T/doctfm -c $T/fontdesc
! cmp -s $T/default/page-001.pgm $T/owntfm/page-001.pgm ||
  { echo "the document's TFM changed nothing"; fail=1; }
exit $fail
