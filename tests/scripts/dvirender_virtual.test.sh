#!/usr/bin/env bash
# dvirender on virtual fonts, against dvisvgm: pages set in psnfss's Times (ptmr7t, ptmr8t:
# virtual fonts on ptmr8r, the T1 accented capitals composed by packets that put an accent over
# a letter, Eng a packet's rule with a special) and in txfonts (t1xr, t1xb: two local fonts
# each), from Debian's texlive-fonts-recommended (fetched into the build tree, never
# installed). Both draw with the package's URW Times and txfonts outlines through one map;
# dvisvgm finds the virtual fonts, TFMs, outlines and encodings by VFFONTS, TFMFONTS, T1FONTS
# and ENCFONTS. Every page's ink must agree: iou of the one-pixel dilations at least 0.95
# (inkcompare.py), no shift.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
for tool in dvisvgm rsvg-convert pngtopnm ppmtopgm python3; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x $BUILD/dvi/dvirender ] && grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc ||
  { echo "SKIP: built without outline fonts"; exit 77; }
TL=$(bash $SRC/tests/scripts/texlive_fonts.sh $BUILD) ||
  { echo "SKIP: Debian's texlive-fonts-recommended cannot be fetched"; exit 77; }
DPI=300 MIN_IOU=0.95
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
# txfonts' own map names the Times outlines by their old URW names; the package ships them as
# utm*8a.pfb. psnfss's map of ptmr8r is in TeX Live's base; tx8r.enc is 8r with a few more names.
cat > $T/vf.map <<'MAP'
ptmr8r NimbusRomNo9L-Regu "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmr8a.pfb
rtxptmr NimbusRomNo9L-Regu "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmr8a.pfb
rtxptmb NimbusRomNo9L-Medi "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmb8a.pfb
rtxr rtxr <rtxr.pfb
rtxb rtxb <rtxb.pfb
MAP
cat > $T/fontdesc <<EOF
font vf * 0 $TL/vf//%f.vf
fontmap outline * $T/vf.map $TL/type1//%f $TL/enc//%f $TL/tfm//%f.tfm
font box * 0 $TL/tfm//%f.tfm
EOF
python3 $SRC/tests/scripts/textdvi.py $T/doc.dvi $TL/tfm \
  'ptmr7t:Virtual Times: fluffy office, Quixotic jumps.|ptmr8t:Accents: \x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93|t1xr:txfonts: \xc0\xc9\xe8\xf1\xd6 \x80\x81\x82\x83\x84\x85 Hello' \
  'ptmr8t:Page two \x94\x95\x96\x97\x98\x99\x9a\x9b\x9c \xe9t\xe9 na\xefve|t1xb:Bold \x86\x87\x88\x89\x8a\x8b\x8c \xc5ngstr\xf6m|t1xr:\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9'
mkdir $T/out
$BUILD/dvi/dvirender -s -f pgm -d $DPI -P letter -c $T/fontdesc -o $T/out $T/doc.dvi 2> $T/err
# Said and expected: tx8r.enc names glyphs that the URW fonts lack, and Eng's packet carries a
# special that only says so.
if grep -v -e 'glyph names of ".*tx8r.enc" not in' -e "unrecognised \\\\special keyword \`Warning:'" $T/err; then
  echo "dvirender said more than expected"; fail=1
fi
# The package's own maps read first, as a configuration of TeX Live's tree reads them: each of
# txfonts' rtxptm* names has a line in txr.map (no file), txr1.map (tir_____.pfb) and txr2.map
# (n021003l.pfb) before vf.map's, and none of those files is installed. The later line serves,
# so the pages are those drawn with vf.map alone, byte for byte.
grep -q '^rtxptmr .*<tir_____.pfb' $TL/map/dvips/txfonts/txr1.map ||
  { echo "txr1.map has no rtxptmr line naming tir_____.pfb"; fail=1; }
sed "s|fontmap outline \* |&$TL/map/dvips//:|" $T/fontdesc > $T/fontdesc-tree
mkdir $T/tree
$BUILD/dvi/dvirender -s -f pgm -d $DPI -P letter -c $T/fontdesc-tree -o $T/tree $T/doc.dvi \
  2> $T/err-tree
cmp -s $T/err $T/err-tree || { echo "with the package's maps first, dvirender said:"; cat $T/err-tree; fail=1; }
for f in $T/out/*.pgm; do
  cmp -s $f $T/tree/$(basename $f) ||
    { echo "$(basename $f) differs with the package's maps read first"; fail=1; }
done
VFFONTS=$TL/vf// TFMFONTS=$TL/tfm// T1FONTS=$TL/type1// ENCFONTS=$TL/enc// \
  dvisvgm --no-fonts --no-specials --fontmap=$T/vf.map --bbox=-1in,-1in,7.5in,10in \
  --page=1- -o "$T/ref-%p.svg" $T/doc.dvi > $T/svglog 2>&1 || { cat $T/svglog; exit 1; }
fail=${fail:-0}
n=0
for svg in $T/ref-*.svg; do
  n=$((n + 1))
  p=$(printf %03d $n)
  rsvg-convert -b white -d $DPI -p $DPI $svg | pngtopnm | ppmtopgm > $T/ref-$p.pgm
  [ -f $T/out/page-$p.pgm ] || { echo "page $n: dvirender drew no page-$p.pgm"; fail=1; continue; }
  echo -n "page $n: "
  python3 $DATA/inkcompare.py $T/out/page-$p.pgm $T/ref-$p.pgm $MIN_IOU || fail=1
done
[ $n -eq 2 ] || { echo "dvisvgm drew $n pages"; fail=1; }
exit $fail
