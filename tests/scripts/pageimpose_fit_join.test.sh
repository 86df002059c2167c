#!/usr/bin/env bash
# pageimpose's scaled and converted pages, drawn by dvirender and compared by their ink
# (tests/data/render/inkcompare.py: the pixels of each within a pixel of the other's, and no
# shift of up to 3 pixels fitting better, so that margins and origins agree):
#   - a booklet of a real groff document of A4 pages with -P a4 is on landscape A4 sheets, and
#     each half of a sheet drawn at 297 dpi is its page drawn at 210 dpi (the pages' scale,
#     210/297, is that of A4 on half an A4 sheet), margins included;
#   - a groff document and two TeX files (tests/data/render/tex.dvi, tests/data/pagecull/
#     counts.dvi) joined, in the groff units and in TeX's, drawn page by page at 150 dpi, are
#     their source pages drawn alone.
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
for tool in groff python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
for prog in pageimpose dvirender; do
  [ -x "$build/dvi/$prog" ] || { echo "skipped: $prog is not built"; exit 77; }
done
impose=$build/dvi/pageimpose ink=$src/tests/data/render/inkcompare.py
fonts=$src/tests/data/render/fonts
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Bitmap fonts at 150 dpi; at other resolutions the characters are their TFM boxes.
printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$fonts" "$fonts" > "$tmp/fontdesc"
render() { # dvi dir dpi [dvirender options]
  local dvi=$1 dir=$2 dpi=$3
  shift 3
  mkdir "$dir"
  "$build/dvi/dvirender" -f pbm -d "$dpi" -c "$tmp/fontdesc" "$@" -o "$dir" "$dvi" 2> "$dir.err" ||
    { cat "$dir.err"; fail "dvirender on $dvi"; }
}
compare() { # ours reference min-iou what
  python3 "$ink" "$1" "$2" "$3" > "$tmp/cmp" || { cat "$tmp/cmp"; fail "$4"; }
}

# The booklet.
{ echo ".pl 29.7c"; python3 "$src/tests/data/impose/make-groff-doc.py"; } | groff -Tdvi -P-pa4 > "$tmp/a4.dvi"
"$impose" -s -b -P a4 -o "$tmp/book.dvi" "$tmp/a4.dvi"
render "$tmp/a4.dvi" "$tmp/pages" 210
render "$tmp/book.dvi" "$tmp/sheets" 297
python3 - "$tmp/pages" "$tmp/sheets" "$tmp/halves" <<'PY'
import glob, os, sys

def pbm(path):
    data = open(path, "rb").read()
    magic, w, h, body = data.split(None, 3)  # dvirender writes no comments
    w, h, rb = int(w), int(h), (int(w) + 7) // 8
    return w, h, [int.from_bytes(body[y * rb:(y + 1) * rb], "big") >> (rb * 8 - w) for y in range(h)]

def write(path, w, rows):
    rb = (w + 7) // 8
    with open(path, "wb") as out:
        out.write(b"P4\n%d %d\n" % (w, len(rows)))
        for r in rows:
            out.write((r << (rb * 8 - w)).to_bytes(rb, "big"))

pagedir, sheetdir, outdir = sys.argv[1:]
os.mkdir(outdir)
pages = sorted(glob.glob(os.path.join(pagedir, "page-*.pbm")))
sheets = sorted(glob.glob(os.path.join(sheetdir, "page-*.pbm")))
n = len(pages)
pw, ph, _ = pbm(pages[0])
sig = (n + 3) // 4 * 4
page = lambda k: k if k <= n else 0
plan = []
for i in range(sig // 4):
    plan += [[page(sig - 2 * i), page(2 * i + 1)], [page(2 * i + 2), page(sig - 2 * i - 1)]]
if len(sheets) != len(plan):
    sys.exit("%d sheets, not %d" % (len(sheets), len(plan)))
for s, (path, want) in enumerate(zip(sheets, plan)):
    sw, sh, rows = pbm(path)
    # A4 turned at 297 dpi: 297 mm by 210 mm; the page at 210 dpi is as high.
    if abs(sw - 297 / 25.4 * 297) > 1 or abs(sh - 210 / 25.4 * 297) > 1 or abs(sh - ph) > 1:
        sys.exit("sheet %d: %dx%d pixels, not landscape A4 at 297 dpi" % (s + 1, sw, sh))
    for half, p in enumerate(want):
        x = 0 if half == 0 else sw // 2
        w = min(pw, sw - x)
        cut = [(r >> (sw - x - w)) & ((1 << w) - 1) for r in rows[:ph]]
        name = "%d-%d-%d.pbm" % (s + 1, half, p)
        write(os.path.join(outdir, name), w, cut)
        if p == 0 and any(cut):
            sys.exit("sheet %d: ink where no page is" % (s + 1))
PY
checked=0
for half in "$tmp"/halves/*.pbm; do
  p=${half##*-}; p=${p%.pbm}
  [ "$p" -eq 0 ] && continue
  ref=$(printf '%s/pages/page-%03d.pbm' "$tmp" "$p")
  # The reference a pixel narrower than the half, or wider: both cut to the smaller.
  python3 - "$half" "$ref" <<'PY'
import sys
def read(p):
    d = open(p, "rb").read(); m, w, h, b = d.split(None, 3); return int(w), int(h), b
def cut(p, w, h):
    W, H, b = read(p); rb, nrb = (W + 7) // 8, (w + 7) // 8
    rows = [int.from_bytes(b[y * rb:(y + 1) * rb], "big") >> (rb * 8 - W) >> (W - w) for y in range(h)]
    with open(p, "wb") as o:
        o.write(b"P4\n%d %d\n" % (w, h))
        for r in rows: o.write((r << (nrb * 8 - w)).to_bytes(nrb, "big"))
(a, b) = sys.argv[1:]
wa, ha, _ = read(a); wb, hb, _ = read(b)
cut(a, min(wa, wb), min(ha, hb)); cut(b, min(wa, wb), min(ha, hb))
PY
  # Boxes two pixels wide, scaled: a pixel's rounding here and there weighs more than in glyphs.
  compare "$half" "$ref" 0.90 "booklet half $(basename "$half") against page $p"
  checked=$((checked + 1))
done
[ "$checked" -ge 5 ] || fail "only $checked halves compared"
echo "booklet: $checked halves equal their pages at 210/297 of the resolution"

# Joining across units.
python3 "$src/tests/data/impose/make-groff-doc.py" | groff -Tdvi > "$tmp/groff.dvi"
cp "$src/tests/data/render/tex.dvi" "$tmp/tex.dvi"
cp "$src/tests/data/pagecull/counts.dvi" "$tmp/counts.dvi"
for f in groff tex counts; do render "$tmp/$f.dvi" "$tmp/src-$f" 150 -P letter; done
for order in "groff tex counts" "tex counts groff"; do
  files=() refs=()
  for f in $order; do
    files+=("$tmp/$f.dvi")
    refs+=("$tmp/src-$f"/page-*.pbm)
  done
  "$impose" -s -o "$tmp/joined.dvi" "${files[@]}"
  rm -rf "$tmp/joined"
  render "$tmp/joined.dvi" "$tmp/joined" 150 -P letter
  got=("$tmp/joined"/page-*.pbm)
  [ ${#got[@]} -eq ${#refs[@]} ] || fail "$order: ${#got[@]} pages, not ${#refs[@]}"
  for i in "${!got[@]}"; do
    if cmp -s "${got[$i]}" "${refs[$i]}"; then continue; fi
    compare "${got[$i]}" "${refs[$i]}" 0.97 "$order: page $((i + 1)) against ${refs[$i]#$tmp/}"
  done
  echo "joined $order (in the units of the first): ${#got[@]} pages equal their sources"
done
