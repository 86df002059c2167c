#!/usr/bin/env bash
# dvitext on real DVI files, with every kind of font the configuration may give it: the default
# configuration (outline fonts where the build has them), TFM files only, and nothing at all
# (fonts by name alone).
#  - groff -Tdvi output of an ms document and a man page against groff -Tutf8 on the same source:
#    at least 98% of groff's words in the same order (wordorder.py), in Computer Modern and in
#    the EC fonts (-mec);
#  - the TeX engine's page of ligatures and accents (tests/data/text/accents.dvi, whose two
#    further pages the LaTeX class leaves empty): exact text with metrics (without any, two
#    gaps inside boxes, which only widths can measure, read as spaces);
#  - virtual fonts (psnfss, txfonts), where texlive-fonts-recommended can be fetched;
#  - -p: a page chosen by position is that page's part of the whole text; bad lists and files.
set -euo pipefail
BUILD=$1 SRC=$(cd "$2" && pwd)
DVITEXT=$BUILD/examples/dvitext
DATA=$SRC/tests/data/text
for tool in groff python3; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
fail=0
unset TEXFONTDESC
echo "font tfm * 0 $SRC/tests/data/render/fonts/%f.tfm" > $T/tfm.cfg
: > $T/none.cfg

groff -ms -Tdvi $DATA/doc.ms > $T/ms.dvi
groff -ms -Tutf8 -P-cbou $DATA/doc.ms > $T/ms.txt
groff -man -Tdvi $SRC/doc/dvirender.1 > $T/man.dvi 2>/dev/null
groff -man -Tutf8 -P-cbou $SRC/doc/dvirender.1 > $T/man.txt 2>/dev/null

# groff's -mec names the EC fonts (ecrm1000, ...): the Cork layout, by the fonts' names.
groff -mec -ms -Tdvi $DATA/doc.ms > $T/ms-ec.dvi
groff -mec -man -Tdvi $SRC/doc/dvirender.1 > $T/man-ec.dvi 2>/dev/null
for doc in ms man; do
  "$DVITEXT" $T/$doc-ec.dvi > $T/$doc-ec.default 2> /dev/null || { echo "$doc -mec: status $?"; fail=1; }
  echo -n "$doc -mec, default fonts: "
  python3 $SRC/tests/scripts/wordorder.py $T/$doc.txt $T/$doc-ec.default || fail=1
done

for cfg in default tfm none; do
  opt=()
  [ $cfg = default ] || opt=(-c $T/$cfg.cfg)
  for doc in ms man; do
    "$DVITEXT" "${opt[@]}" $T/$doc.dvi > $T/$doc.$cfg 2> $T/err || { echo "$doc $cfg: status $?"; fail=1; }
    [ -s $T/err ] && { echo "$doc $cfg: dvitext said:"; cat $T/err; fail=1; }
    echo -n "$doc, $cfg fonts: "
    python3 $SRC/tests/scripts/wordorder.py $T/$doc.txt $T/$doc.$cfg || fail=1
  done
done

cat > $T/want <<'TEXT'
Office affluence: fluffy waffles, the first flight.
Café, naïve, crème brûlée, mañana, garçon, šestá,
ő, ğ, ā, ż, å.
Éric Özil, Â la, Ångström, Łódź and ład.
Straße, æon, œuvre, Øre, øl, ı and ȷ.
“Quoted” text, 1–2 and—so on.
typewriter text, E = mc2, file_name.
A hyphenated word at the line’s end: therefore-
moreovernessfully-hyphenation-words concatenated.
TEXT
sed -e 's/Łódź/Ł ódź/' -e 's/mc2,/mc2 ,/' $T/want > $T/want.none
# The default configuration has metrics of Computer Modern only through the outline fonts.
deflt=want.none
grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc && deflt=want
for cfg in default tfm none; do
  opt=()
  [ $cfg = default ] || opt=(-c $T/$cfg.cfg)
  "$DVITEXT" "${opt[@]}" -p =1 $DATA/accents.dvi > $T/tex.$cfg
  case $cfg in default) w=$deflt ;; tfm) w=want ;; none) w=want.none ;; esac
  diff $T/$w $T/tex.$cfg > $T/diff || { echo "TeX page, $cfg fonts:"; cat $T/diff; fail=1; }
done

# Virtual fonts from Debian's texlive-fonts-recommended (fetched into the build tree, never
# installed): psnfss's Times in OT1, T1 and TS1 (accented capitals are packets that put an accent
# over a letter), txfonts' T1 and TS1 fonts (two local fonts each). Characters that a packet
# builds of parts read as their layout's characters: the T1 fonts' d, l, L with a caron (the
# letter and a quote; the small capitals set the raised quote first), IJ (two letters), psnfss's
# Eng (a rule standing in), TS1's degree Celsius (a degree sign and a C).
if grep -q '^fontmap outline' $BUILD/share/dvisupport/fontdesc &&
   TL=$(bash $SRC/tests/scripts/texlive_fonts.sh $BUILD 2>/dev/null); then
  cat > $T/vf.map <<'MAP'
ptmr8r NimbusRomNo9L-Regu "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmr8a.pfb
rtxptmr NimbusRomNo9L-Regu "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmr8a.pfb
rtxptmb NimbusRomNo9L-Medi "TeXBase1Encoding ReEncodeFont" <tx8r.enc <utmb8a.pfb
rtxr rtxr <rtxr.pfb
rtxb rtxb <rtxb.pfb
rtxsc rtxsc <rtxsc.pfb
rtcxr rtcxr <rtcxr.pfb
MAP
  printf '%s\n' "font vf * 0 $TL/vf//%f.vf" \
    "fontmap outline * $T/vf.map $TL/type1//%f $TL/enc//%f $TL/tfm//%f.tfm" \
    "font box * 0 $TL/tfm//%f.tfm" > $T/vf.cfg
  python3 $SRC/tests/scripts/textdvi.py $T/vf.dvi $TL/tfm \
    'ptmr7t:Virtual Times: fluffy office, Quixotic jumps.|ptmr8t:Accents: \x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93|t1xr:txfonts: \xc0\xc9\xe8\xf1\xd6 \x80\x81\x82\x83\x84\x85 Hello' \
    'ptmr8t:Page two \x94\x95\x96\x97\x98\x99\x9a\x9b\x9c \xe9t\xe9 na\xefve|t1xb:Bold \x86\x87\x88\x89\x8a\x8b\x8c \xc5ngstr\xf6m|t1xr:\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9' \
    'ptmr8c:\x89 \xa9 \xae \x24|t1xsc:Small caps \xa9\x89\xa4 \x1b\x1c\x1d\x1e\x1f|tcxr:\x89 \xa9 \xbd|ptmr7t:\x0b\x0c\x0d\x0e\x0f'
  printf '%s\n' 'Virtual Times: fluffy office, Quixotic jumps.' \
    'Accents: ĂĄĆČĎĚĘĞĹĽŁŃŇŊŐŔŘŚŠŞ' 'txfonts: ÀÉèñÖ ĂĄĆČĎĚ Hello' \
    $'\fPage two ŤŢŰŮŸŹŽŻĲ été naïve' 'Bold ĘĞĹĽŁŃŇ Ångström' 'ăąćčďěęğĺľ' \
    $'\f℃ © ® $' 'Small caps ľĽď fffiflffiffl' '℃ © ½' 'fffiflffiffl' > $T/vf.want
  "$DVITEXT" -c $T/vf.cfg $T/vf.dvi 2> /dev/null > $T/vf.txt || { echo "virtual fonts: status $?"; fail=1; }
  diff $T/vf.want $T/vf.txt > $T/diff || { echo "virtual fonts:"; cat $T/diff; fail=1; }
else
  echo "virtual fonts skipped: no outline fonts, or texlive-fonts-recommended cannot be fetched"
fi

# The man page's pages one by one are the whole text's pages, form feeds apart.
pages=$(tr -cd '\f' < $T/man.default | wc -c); pages=$((pages + 1))
[ $pages -ge 3 ] || { echo "man page: only $pages pages"; fail=1; }
for p in 1 2 $pages; do
  "$DVITEXT" -p =$p $T/man.dvi > $T/page
  python3 -c 'import sys; print(open(sys.argv[1]).read().split("\f")[int(sys.argv[2]) - 1], end="")' \
    $T/man.default $p | cmp -s - $T/page || { echo "-p =$p: not the page's text"; fail=1; }
done
"$DVITEXT" -p 1 -p 3 $T/man.dvi | cmp -s - <("$DVITEXT" -p 1,3 $T/man.dvi) || { echo "-p 1 -p 3 differs from -p 1,3"; fail=1; }

# Usage errors: status 1 and the message.
check() { # want-status want-first-line args...
  local st=0 want=$1 line=$2; shift 2
  "$DVITEXT" "$@" > /dev/null 2> $T/err || st=$?
  [ $st -eq $want ] && [ "$(head -n 1 $T/err)" = "$line" ] ||
    { echo "dvitext $*: status $st, said: $(cat $T/err)"; fail=1; }
}
check 1 'dvitext: bad page list "1-x"' -p 1-x $T/ms.dvi
check 1 'dvitext: missing argument after -p' -p
check 1 'dvitext: cannot read '$T'/nosuch.dvi: No such file or directory' $T/nosuch.dvi
check 1 'dvitext: unknown option -q' -q
exit $fail
