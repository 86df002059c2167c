#!/usr/bin/env bash
# pageimpose's sheets drawn against their pages: a real groff document of five letter pages
# (tests/data/impose/make-groff-doc.py) is drawn page by page by dvirender, and its 2-up, 4-up
# and booklet sheets are drawn the same way (same fonts, same resolution, PBM). Every page
# placed on a sheet must be pixel for pixel the page drawn alone, at the offset of its place
# (a page width of 8.5in and a height of 11in are whole pixels at 150 dpi), and every place
# without a page must be blank.
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
for tool in groff python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
for prog in pageimpose dvirender; do
  [ -x "$build/dvi/$prog" ] || { echo "skipped: $prog is not built"; exit 77; }
done
fonts=$src/tests/data/render/fonts
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
printf 'font pk * 0 %s/%%f.%%dpk\n' "$fonts" > "$tmp/fontdesc"
python3 "$src/tests/data/impose/make-groff-doc.py" | groff -Tdvi -P-pletter > "$tmp/doc.dvi"

render() { # dvi dir
  mkdir "$2"
  "$build/dvi/dvirender" -s -f pbm -d 150 -c "$tmp/fontdesc" -o "$2" "$1" 2> "$2.err"
  if [ -s "$2.err" ]; then echo "dvirender on $1 said:"; cat "$2.err"; exit 1; fi
}
render "$tmp/doc.dvi" "$tmp/pages"

for mode in n2 n4 b; do
  case $mode in
    n2) args=(-n 2) ;;
    n4) args=(-n 4) ;;
    b) args=(-b) ;;
  esac
  "$build/dvi/pageimpose" -s "${args[@]}" -o "$tmp/$mode.dvi" "$tmp/doc.dvi"
  render "$tmp/$mode.dvi" "$tmp/$mode"
  python3 - "$mode" "$tmp/pages" "$tmp/$mode" <<'PY'
import glob, os, sys

def pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts, i = [], 0
    while len(parts) < 3:  # P4, width, height (no comments in dvirender's files)
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        parts.append(data[i:j])
        i = j
    assert parts[0] == b"P4", path
    w, h = int(parts[1]), int(parts[2])
    row = (w + 7) // 8
    body = data[i + 1:]
    assert len(body) == row * h, path
    # Rows as integers, leftmost pixel in the highest bit; padding bits dropped.
    return w, h, [int.from_bytes(body[r * row:(r + 1) * row], "big") >> (row * 8 - w)
                  for r in range(h)]

mode, pagedir, sheetdir = sys.argv[1:]
pages = [pbm(p) for p in sorted(glob.glob(os.path.join(pagedir, "page-*.pbm")))]
sheets = [pbm(p) for p in sorted(glob.glob(os.path.join(sheetdir, "page-*.pbm")))]
n = len(pages)
W, H = pages[0][0], pages[0][1]
assert (W, H) == (1275, 1650), (W, H)

# Which page (from 1, 0 for none) each sheet shows in each place, and the places' offsets.
if mode == "b":
    sig = (n + 3) // 4 * 4
    page = lambda k: k if k <= n else 0
    plan = []
    for i in range(sig // 4):
        plan += [[page(sig - 2 * i), page(2 * i + 1)], [page(2 * i + 2), page(sig - 2 * i - 1)]]
    places = [(0, 0), (W, 0)]
else:
    k = int(mode[1:])
    places = [(0, 0), (W, 0)] if k == 2 else [(0, 0), (W, 0), (0, H), (W, H)]
    plan = [[p + i if p + i <= n else 0 for i in range(k)] for p in range(1, n + 1, k)]

bad = 0
if len(sheets) != len(plan):
    print("%s: %d sheets drawn, %d expected" % (mode, len(sheets), len(plan)))
    sys.exit(1)
for s, (sheet, want) in enumerate(zip(sheets, plan)):
    sw, sh, rows = sheet
    need = (max(x for x, _ in places) + W, max(y for _, y in places) + H)
    if (sw, sh) != need:
        print("%s sheet %d: %dx%d pixels, not %dx%d" % (mode, s + 1, sw, sh, need[0], need[1]))
        bad = 1
        continue
    for (x, y), p in zip(places, want):
        mask = (1 << W) - 1
        src = pages[p - 1][2] if p else [0] * H
        got = [(rows[y + r] >> (sw - x - W)) & mask for r in range(H)]
        diff = sum(bin(a ^ b).count("1") for a, b in zip(got, src))
        ink = sum(bin(a).count("1") for a in src)
        if diff:
            print("%s sheet %d, place at %d,%d: %d pixels differ from page %s (%d ink pixels)"
                  % (mode, s + 1, x, y, diff, p or "(blank)", ink))
            bad = 1
        elif p and ink == 0:
            print("%s sheet %d: page %d has no ink" % (mode, s + 1, p))
            bad = 1
print("%s: %d sheets, every placed page equals its page drawn alone" % (mode, len(sheets))
      if not bad else "%s: FAILED" % mode)
sys.exit(bad)
PY
done
