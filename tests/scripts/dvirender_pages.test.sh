#!/usr/bin/env bash
# A 500-page real document: groff -Tdvi typesets generated text (roman, italic, bold and
# typewriter, a papersize special on the first page); dvirender must draw every page, each on
# A4 paper as the special says, each with ink, and say nothing.
set -euo pipefail
BUILD=$1 SRC=$2
DATA=$SRC/tests/data/render
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$DATA/fonts" "$DATA/fonts" > $T/fontdesc
python3 - > $T/long.tr <<'PY'
words = ("the quick brown fox jumps over a lazy dog while every glyph lands on its pixel "
         "grid and no word drifts away from where the typesetter put it").split()
print(".ll 6i\n.ps 10\n.vs 12")
for page in range(1, 501):
    if page > 1:
        print(".bp")
    print(".ft B\nPage %d\n.ft R\n.sp" % page)
    for para in range(4):
        text = " ".join(words[(page * 7 + para * 3 + i) % len(words)] for i in range(80))
        print(".ft %s\n%s\n.sp" % ("RIBC"[para] if para < 3 else "CR", text))
PY
groff -Tdvi $T/long.tr > $T/long.dvi
mkdir $T/out
$BUILD/dvi/dvirender -s -f pbm -d 150 -c $T/fontdesc -o $T/out $T/long.dvi 2> $T/err
if [ -s $T/err ]; then cat $T/err; exit 1; fi
python3 - $T/out <<'PY'
import os, sys
d = sys.argv[1]
names = sorted(os.listdir(d))
want = ["page-%03d.pbm" % i for i in range(1, 501)]
if names != want:
    sys.exit("pages drawn: %d (%s ... %s)" % (len(names), names[:1], names[-1:]))
for n in names:
    data = open(os.path.join(d, n), "rb").read()
    head = b"P4\n1240 1754\n"
    if not data.startswith(head) or len(data) != len(head) + 155 * 1754:
        sys.exit("%s: not a 1240x1754 PBM: %r" % (n, data[:20]))
    if data.count(0, len(head)) > len(data) - len(head) - 2000:
        sys.exit("%s: hardly any ink" % n)
print("500 pages drawn, each 1240x1754 with ink")
PY
