#!/usr/bin/env bash
# dvirender's formula metrics: --depth, --height and --metrics json on one-letter formulas set
# at the DVI origin (dviwrite.py), in cmr10 from its PK font (tests/data/render/fonts, whole
# pixels) and from the Latin Modern outlines of the default configuration where installed.
# A tight image of "g" has the letter's depth in the TFM file (read here from cmr10.tfm)
# within a pixel, one of "x" depth 0; height + depth is the image's rows and width its columns
# in every format, whatever the margin; the JSON says the same in pixels and points.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
R=$BUILD/dvi/dvirender
for c in g x; do
  python3 $SRC/tests/scripts/dviwrite.py $T/$c.dvi "font cmr10 10; at 0 0; char $c"
done
printf 'font pk * 0 %s/%%f.%%dpk\n' "$DATA/fonts" > $T/pk.desc
configs=(pk)
unset TEXFONTDESC
mkdir $T/probe
if [ -f /usr/share/texmf/fonts/type1/public/lm/lmr10.pfb ] &&
   $R -d 20 -o $T/probe $T/x.dvi 2> /dev/null && ls $T/probe/*.png > /dev/null 2>&1; then
  configs+=(outline)
else
  echo "no outline fonts (lmodern or FreeType missing): bitmap fonts only"
fi
formats=(pbm pgm)
$R --help | grep -q 'built without libpng' || formats+=(png svg)
command -v rsvg-convert > /dev/null || formats=(${formats[@]/svg})
fail=0
for config in "${configs[@]}"; do
  desc=(); [ $config = pk ] && desc=(-c $T/pk.desc -a 1)
  for fmt in "${formats[@]}"; do
    [ $config = pk ] && [ $fmt != pbm ] && [ $fmt != svg ] && continue
    for margin in 0 3; do
      for c in g x; do
        out=$T/$config-$fmt-$margin-$c
        mkdir $out
        $R "${desc[@]}" -f $fmt -d 150 -T tight -M $margin --depth --height --metrics json \
          -o $out $T/$c.dvi > $out/said 2> $out/err || { cat $out/err; fail=1; continue; }
        python3 - $out $fmt $margin $c $DATA/fonts/cmr10.tfm <<'EOF' || { echo "  ($config, -f $fmt -M $margin, $c)"; fail=1; }
import json, re, struct, subprocess, sys
out, fmt, margin, c, tfm = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
lines = open(out + "/said").read().splitlines()
words = re.fullmatch(r"\[1 depth=(-?\d+) height=(-?\d+) width=(\d+)\]", lines[0])
if not words or len(lines) != 2:
    sys.exit("printed %r" % lines)
depth, height, width = map(int, words.groups())
js = json.loads(lines[1])
image = out + "/page-001." + fmt
if js["image"] != image or (js["depth"], js["height"], js["width"]) != (depth, height, width):
    sys.exit("JSON %r against %r" % (js, lines[0]))
for key in ("depth", "height", "width"):
    if abs(js[key + "_pt"] - js[key] * 72.27 / 150) > 0.001:
        sys.exit("JSON %s_pt %r for %r pixels" % (key, js[key + "_pt"], js[key]))
# The image's own size.
if fmt == "svg":
    png = subprocess.run(["rsvg-convert", "-d", "150", "-p", "150", image], capture_output=True,
                         check=True).stdout
    cols, rows = struct.unpack(">II", png[16:24])
elif fmt == "png":
    cols, rows = struct.unpack(">II", open(image, "rb").read(24)[16:])
else:
    cols, rows = map(int, open(image, "rb").read().split(b"\n")[1].split())
if (height + depth, width) != (rows, cols):
    sys.exit("height %d + depth %d, width %d: the image is %dx%d" % (height, depth, width, cols, rows))
# The letter's depth in the TFM file, in pixels at 150 dpi, against the image's less its margin.
d = open(tfm, "rb").read()
lf, lh, bc, ec, nw, nh, nd = struct.unpack(">7H", d[0:14])
ci = 24 + 4 * lh + 4 * (ord(c) - bc)
depth_index = d[ci + 1] & 15
base = 24 + 4 * lh + 4 * (ec - bc + 1) + 4 * nw + 4 * nh
fix = struct.unpack(">i", d[base + 4 * depth_index:base + 4 * depth_index + 4])[0] / 2**20
want = fix * 10 / 72.27 * 150
if abs(depth - margin - want) > 1 or (want == 0 and depth != margin):
    sys.exit("depth %d with margin %d: the TFM's is %.2f pixels" % (depth, margin, want))
print("%s: depth %d height %d width %d (TFM depth %.2f px)" % (image.split("/")[-2], depth, height, width, want))
EOF
      done
    done
  done
done
# Pages drawn on several threads: their lines in the order of the pages, as on one thread.
pages=(); for i in $(seq 1 40); do pages+=("font cmr10 10; at 0 0; char $([ $((i % 3)) = 0 ] && echo g || echo x)"); done
python3 $SRC/tests/scripts/dviwrite.py $T/many.dvi "${pages[@]}"
mkdir $T/one $T/four
$R -c $T/pk.desc -a 1 -f pbm -d 150 -T tight --depth -j 1 -o $T/one $T/many.dvi > $T/one.said
$R -c $T/pk.desc -a 1 -f pbm -d 150 -T tight --depth -j 4 -o $T/four $T/many.dvi > $T/four.said
if [ "$(sed 's/ .*//' $T/one.said | tr -d '[' | tr '\n' ' ')" != "$(seq 1 40 | tr '\n' ' ')" ] ||
   ! cmp -s $T/one.said $T/four.said; then
  echo "metrics lines of 40 pages, -j 1 then -j 4:"; paste $T/one.said $T/four.said | head -12
  fail=1
fi
exit $fail
