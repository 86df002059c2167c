#!/usr/bin/env bash
# EPS figures drawn by dvirender through Ghostscript, against Ghostscript's own drawing of the
# same figures placed by hand.
#  - groff's PSPIC (real psfile specials, groff -Tdvi) against groff -Tps of the same source;
#  - a page written here (dviwrite.py) with a graphicx-style PSfile special, a psfile special
#    with offsets and unequal scales, and two turned ones, against a PostScript page that puts
#    the figure at the same places with translate, rotate and scale, drawn by gs;
# each in PNG, in SVG (drawn by rsvg-convert) and in PBM, ink overlap at least 0.95
# (inkcompare.py).
# Then what must not bring a run down: a figure that loops, one that writes a file, one that
# draws a page of its own, one that ends Ghostscript, a missing file, a special with absurd
# numbers, no Ghostscript at all; and one Ghostscript process for all the figures of a run.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
for tool in gs groff rsvg-convert pngtopnm ppmtopgm pnmflip python3; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if $BUILD/dvi/dvirender --help | grep -q 'built without libpng'; then
  echo "SKIP: dvirender was built without libpng"; exit 77
fi
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
cd $T
R="$BUILD/dvi/dvirender -s" # -s: no progress line, so that stderr holds the warnings only
# Nothing but figures on these pages: no fonts needed.
: > fontdesc
fail=0
compare() { # OURS.pgm REF.pgm LABEL
  echo -n "$3: "
  python3 $DATA/inkcompare.py $1 $2 0.95 || fail=1
}
ours_and_svg() { # DVI DPI REF.pgm LABEL
  rm -rf out && mkdir out
  $R -c fontdesc -d $2 -P letter -o out $1 2> err || { cat err; fail=1; return; }
  if [ -s err ]; then echo "$4: dvirender said:"; cat err; fail=1; fi
  pngtopnm out/page-001.png | ppmtopgm > ours.pgm
  compare ours.pgm $3 "$4, PNG"
  $R -c fontdesc -f svg -d $2 -P letter -o out $1 2> err || { cat err; fail=1; return; }
  rsvg-convert -b white -d $2 -p $2 out/page-001.svg | pngtopnm | ppmtopgm > svg.pgm
  compare svg.pgm $3 "$4, SVG"
  # In whole pixels (the page's positions rounded), the figure still at its true place.
  $R -c fontdesc -f pbm -d $2 -P letter -o out $1 2> err || { cat err; fail=1; return; }
  compare out/page-001.pbm $3 "$4, PBM"
}
cat > fig.eps <<'EOF'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 50
%%EndComments
newpath 0 0 moveto 100 0 lineto 100 50 lineto 0 50 lineto closepath 0.85 setgray fill
0 setgray 3 setlinewidth newpath 2 2 moveto 98 48 lineto stroke
1 0 0 setrgbcolor newpath 50 25 15 0 360 arc fill
0 0 1 setrgbcolor newpath 10 40 moveto 30 40 lineto 20 10 lineto closepath fill
0 setgray 1 setlinewidth newpath 2 2 moveto 98 2 lineto 98 48 lineto 2 48 lineto closepath stroke
showpage
EOF

# groff's PSPIC: a real psfile special.
printf '.PSPIC fig.eps 2i\n.sp 1i\n.PSPIC -L fig.eps 1i\n' > pspic.tr
groff -Tdvi pspic.tr > pspic.dvi
groff -Tps -P-pletter pspic.tr > pspic.ps
for dpi in 100 200; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -r$dpi -sOutputFile=ref.ppm pspic.ps
  ppmtopgm ref.ppm > ref.pgm
  ours_and_svg pspic.dvi $dpi ref.pgm "groff PSPIC at $dpi dpi"
done

# Specials placed here, and the same figures placed by hand. Places are TeX points from the
# DVI origin; the reference page's origin is one inch in from its top left corner.
specials=(
  '72.27 144.54|PSfile="fig.eps" llx=0 lly=0 urx=100 ury=50 rwi=2000|2 2 scale'
  '72.27 289.08|psfile=fig.eps hoffset=10 voffset=-5 hscale=80 vscale=120|10 -5 translate .8 1.2 scale'
  '289.08 400|psfile=fig.eps hoffset=0 voffset=0 hscale=100 vscale=100 angle=30|30 rotate'
  '216.81 600|PSfile="fig.eps" llx=10 lly=5 urx=90 ury=45 rhi=600 angle=-20|-20 rotate 1.5 1.5 scale -10 -5 translate'
)
page="" ref="%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
for s in "${specials[@]}"; do
  IFS='|' read -r at special place <<< "$s"
  read -r h v <<< "$at"
  page+="at $h $v; special $special; "
  bbox=$(grep -q 'llx=10' <<< "$special" && echo "10 5 80 40" || echo "0 0 100 50")
  ref+="save /showpage {} def\n$(python3 -c "print(72 + $h * 72 / 72.27, 720 - $v * 72 / 72.27)") translate $place\n$bbox rectclip\n$(cat fig.eps)\nrestore\n"
done
python3 $SRC/tests/scripts/dviwrite.py placed.dvi "$page"
printf '%b showpage\n' "$ref" > placed.ps
for dpi in 100 200; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -r$dpi -sOutputFile=ref.ppm placed.ps
  ppmtopgm ref.ppm > ref.pgm
  ours_and_svg placed.dvi $dpi ref.pgm "PSfile and psfile, turned and not, at $dpi dpi"
done

# Turned pages turn their figures: -R 1 (a quarter turn counter-clockwise) against the
# reference turned by netpbm, and -R 2.
for turn in "1 -r90" "2 -r180"; do
  read -r r flip <<< "$turn"
  pnmflip $flip ref.pgm > turned.pgm
  for fmt in png svg; do
    rm -rf out && mkdir out
    $R -c fontdesc -R $r -f $fmt -d 200 -P letter -o out placed.dvi
    if [ $fmt = png ]; then pngtopnm out/page-001.png | ppmtopgm > ours.pgm
    else rsvg-convert -b white -d 200 -p 200 out/page-001.svg | pngtopnm | ppmtopgm > ours.pgm; fi
    compare ours.pgm turned.pgm "placed figures turned by -R $r, $fmt"
  done
done

# Figures that must fail alone. Each is beside a good one, which must still be drawn.
mkdir bad
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 50 50\n{} loop\n' > bad/loop.eps
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 50 50\n(%s/bad/written) (w) file (x) writestring\n' "$T" > bad/write.eps
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 50 50\nsystemdict /setpagedevice get << /PageSize [5000 5000] >> exch exec systemdict /showpage get exec\n' > bad/page.eps
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 50 50\nsystemdict /quit get exec\n' > bad/quit.eps
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 50 50\n/d 50000000 dict def\n' > bad/memory.eps
bad_page="at 0 0; special psfile=loop.eps; at 0 100; special psfile=write.eps; "
bad_page+="at 0 200; special psfile=page.eps; at 0 300; special psfile=quit.eps; "
bad_page+="at 0 400; special psfile=memory.eps; at 0 500; special PSfile=absent.eps llx=0 lly=0 urx=100 ury=50 rwi=1000; "
bad_page+="at 100 600; special psfile=fig.eps hscale=1e300; at 100 650; special PSfile=; "
bad_page+="at 200 600; special psfile=fig.eps"
python3 $SRC/tests/scripts/dviwrite.py bad.dvi "$bad_page"
# A Ghostscript that notes each start, to count them (with a directory: it may write no file).
mkdir starts
printf '#!/bin/sh\nmkdir %s/starts/$$\nexec gs "$@"\n' "$T" > countgs
chmod +x countgs
rm -rf out && mkdir out
start=$(date +%s)
status=0
DVIRENDER_GS=$T/countgs $R -c fontdesc -d 72 -I bad --figure-time 2 --figure-boxes -o out bad.dvi \
  2> err || status=$?
took=$(( $(date +%s) - start ))
sed "s|^$BUILD/dvi/dvirender: ||" err > said
expected='Warning: figure `loop.eps'"'"' not drawn: Ghostscript took more than 2 s on it
Warning: figure `write.eps'"'"' not drawn: Ghostscript failed on it
Warning: figure `page.eps'"'"' not drawn: Ghostscript drew an image of another size
Warning: figure `quit.eps'"'"' not drawn: Ghostscript ended on it
Warning: figure `memory.eps'"'"' not drawn: Ghostscript failed on it
Warning: figure `absent.eps'"'"' not drawn: file not found
Warning: \special `psfile=fig.eps hscale=1e300'"'"' ignored: hscale out of range
Warning: \special `PSfile='"'"' ignored: no file name'
if [ "$(cat said)" != "$expected" ] || [ $status -ne 0 ]; then
  echo "hostile figures: status $status, said:"; cat said; echo "wanted:"; echo "$expected"; fail=1
fi
[ ! -e bad/written ] || { echo "a figure wrote bad/written"; fail=1; }
[ $took -lt 15 ] || { echo "hostile figures took $took s"; fail=1; }
# After all that, the good figure is drawn (red ink where its disc is) and the missing one's
# box outlined; gs was started once for the first figure and again after each one it lost.
python3 - out/page-001.png <<'EOF' || fail=1
import subprocess, sys
ppm = subprocess.run(["pngtopnm", sys.argv[1]], capture_output=True, check=True).stdout
parts = ppm.split(b"\n", 3)
w, h = map(int, parts[1].split())
px = parts[3]
def at(x, y):
    i = (y * w + x) * 3
    return tuple(px[i:i + 3])
# 72 dpi: the good figure's disc centre 50,25 pt from its corner at (200pt, 600pt) from the
# origin; the missing figure's box 100 by 50 pixels, its lower left corner at (0pt, 500pt).
cx, cy = round(72 + 200 * 72 / 72.27 + 50), round(72 + 600 * 72 / 72.27 - 25)
if at(cx, cy) != (255, 0, 0):
    sys.exit("good figure not drawn: %r at %d,%d" % (at(cx, cy), cx, cy))
top = round(72 + 500 * 72 / 72.27) - 50
if at(122, top) != (0, 0, 0) or at(122, top + 25) != (255, 255, 255):
    sys.exit("missing figure's box not outlined: %r %r" % (at(122, top), at(122, top + 25)))
EOF
starts=$(ls starts | wc -l)
# The loop, the other page and quit each lose their Ghostscript: four starts in all.
[ "$starts" -eq 4 ] || { echo "Ghostscript started $starts times, wanted 4"; fail=1; }

# Three good figures in one run: one Ghostscript.
rm -rf starts && mkdir starts
python3 $SRC/tests/scripts/dviwrite.py three.dvi "at 0 0; special psfile=fig.eps" \
  "at 0 0; special psfile=fig.eps" "at 50 50; special PSfile=fig.eps llx=0 lly=0 urx=100 ury=50 rwi=500"
DVIRENDER_GS=$T/countgs $R -c fontdesc -d 50 -o out three.dvi
[ "$(ls starts | wc -l)" -eq 1 ] || { echo "three figures: gs started $(ls starts | wc -l) times"; fail=1; }

# No Ghostscript: each figure is one warning, the pages are drawn, the run succeeds.
rm -rf out && mkdir out
DVIRENDER_GS=/nonexistent/gs $R -c fontdesc -d 50 -o out three.dvi 2> err || { cat err; fail=1; }
n=$(grep -c "figure \`fig.eps' not drawn: cannot run Ghostscript (/nonexistent/gs): No such file or directory" err || true)
[ "$n" -eq 1 ] && [ $(wc -l < err) -eq 1 ] && [ -f out/page-003.png ] ||
  { echo "without gs:"; cat err; ls out; fail=1; }
exit $fail
