#!/usr/bin/env bash
# dvirender -p and dviinfo -p select exactly the pages that pagecull copies for the same page
# lists, for every form of list, on a file made by a real TeX engine (tests/data/pagecull/
# counts.dvi: 14 pages with varied \count values) and one made by groff -Tdvi. dviinfo -p LIST
# must list the pages of pagecull's output (counts and rules), dvitext -p LIST must print the text
# of pagecull's output, and dvirender -p LIST must draw byte for byte the images that dvirender
# draws of pagecull's output.
set -euo pipefail
set -f   # the lists hold * and must reach the programs as they are
BUILD=$1 SRC=$2
DATA=$SRC/tests/data
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$DATA/render/fonts" "$DATA/render/fonts" > $T/fontdesc
cp $DATA/pagecull/counts.dvi $T/tex.dvi
{
  printf '.pl 3i\n'
  for i in 1 2 3 4 5 6 7; do printf 'Page %d with \\fBbold\\fP and \\fIitalic\\fP words.\n.bp\n' $i; done
} | groff -Tdvi > $T/groff.dvi

# Page lists, each line the words of one run: pagecull gets them as words, the others as -p.
cat > $T/lists <<'EOF'
1-3
5:
:2
_3-_1
6
*
:
.1
*.0-1
even
odd
3.odd
2.1-2.0
*.*.*.*.*.*.*.*.*.0
=3
=2-4
=12-
=even
=odd
1,5:
2 =14
odd =2
5-3
99
EOF

pagelines() { sed -n -E 's/^page [0-9]+: (\[[^]]*\]).* rules: ([0-9]+)$/\1 \2/p'; }
RENDER="-f pbm -d 150 -P 3in,3in -c $T/fontdesc"
fail=0
for doc in tex groff; do
  while read -r words; do
    popts=()
    for w in $words; do popts+=(-p "$w"); done
    $BUILD/dvi/pagecull -s $words $T/$doc.dvi $T/out.dvi || { echo "$doc '$words': pagecull failed"; fail=1; continue; }
    $BUILD/examples/dviinfo $T/out.dvi | pagelines > $T/want
    $BUILD/examples/dviinfo "${popts[@]}" $T/$doc.dvi | pagelines > $T/got
    if ! cmp -s $T/want $T/got; then
      echo "$doc '$words': dviinfo -p lists $(paste -sd' ' $T/got), pagecull copied $(paste -sd' ' $T/want)"
      fail=1
    fi
    $BUILD/examples/dvitext -c $T/fontdesc "${popts[@]}" $T/$doc.dvi > $T/text.got 2> /dev/null
    $BUILD/examples/dvitext -c $T/fontdesc $T/out.dvi > $T/text.want 2> /dev/null
    cmp -s $T/text.want $T/text.got || { echo "$doc '$words': dvitext -p differs from dvitext of pagecull's output"; fail=1; }
    rm -rf $T/a $T/b; mkdir $T/a $T/b
    status=0
    $BUILD/dvi/dvirender $RENDER -o $T/a "${popts[@]}" $T/$doc.dvi 2> $T/err || status=$?
    if [ -s $T/want ]; then
      [ $status = 0 ] || { echo "$doc '$words': dvirender status $status"; cat $T/err; fail=1; }
      $BUILD/dvi/dvirender $RENDER -o $T/b $T/out.dvi 2> /dev/null
    else
      # Nothing selected: pagecull writes a file without pages, dvirender refuses.
      [ $status = 1 ] || { echo "$doc '$words': dvirender status $status, want 1"; fail=1; }
    fi
    got=($(ls $T/a)) want=($(ls $T/b))
    if [ ${#got[@]} != ${#want[@]} ]; then
      echo "$doc '$words': dvirender drew ${#got[@]} pages, pagecull copied ${#want[@]}"
      fail=1
      continue
    fi
    for i in "${!got[@]}"; do
      cmp -s $T/a/${got[$i]} $T/b/${want[$i]} ||
        { echo "$doc '$words': ${got[$i]} differs from page $((i + 1)) of pagecull's output"; fail=1; }
    done
  done < $T/lists
done
[ $fail = 0 ] && echo "all page lists select the same pages"
exit $fail
