#!/usr/bin/env python3
"""Compares the colours of a page drawn by dvirender with those dvisvgm gave the same page.

    colourcompare.py OURS.ppm REFERENCE.ppm REFERENCE.svg DPI [TOLERANCE]

dvisvgm writes every stretch of coloured ink as a group <g fill='#RRGGBB'> (or stroke=) that
begins where the colour special took effect: the first glyph's origin (<use x y>) or the
first rule (<rect x y width height>). For each such group with a colour other than black, a
small window there (above and right of a glyph's origin, inside a rule) is looked at: the
pixels where REFERENCE (the SVG made a bitmap) has its strongest ink are averaged in both
images and compared. Prints one line per group with the group's colour and the two averages;
exits 1 when a channel differs by more than TOLERANCE (default 40 of 255), or when the
reference has no ink where the colour should be.
"""
import re
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        sys.exit("%s: not a binary PPM" % path)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():]


def colour(text):
    text = text.lstrip("#")
    if len(text) == 3:
        text = "".join(c * 2 for c in text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    w, h, px = read_ppm(sys.argv[1])
    rw, rh, ref = read_ppm(sys.argv[2])
    if (w, h) != (rw, rh):
        sys.exit("size differs: %dx%d against %dx%d" % (w, h, rw, rh))
    svg = open(sys.argv[3]).read()
    dpi = float(sys.argv[4])
    tol = int(sys.argv[5]) if len(sys.argv) == 6 else 40
    vb = re.search(r"viewBox='([-\d.]+) ([-\d.]+)", svg)
    ox, oy = float(vb.group(1)), float(vb.group(2))
    scale = dpi / 72.0
    worst, checked, fail = 0, 0, False
    for m in re.finditer(r"<g (fill|stroke)='(#[0-9a-fA-F]{3,6})'>", svg):
        want = colour(m.group(2))
        if want == (0, 0, 0):
            continue
        rest = svg[m.end():m.end() + 4000]
        rest = rest[:rest.find("</g>")] if "</g>" in rest else rest
        use = re.search(r"<use x='([-\d.]+)' y='([-\d.]+)'", rest)
        rect = re.search(r"<rect x='([-\d.]+)' y='([-\d.]+)' height='([\d.]+)' width='([\d.]+)'", rest)
        if rect and (not use or rect.start() < use.start()):
            x0 = (float(rect.group(1)) - ox) * scale + 1
            y0 = (float(rect.group(2)) - oy) * scale + 1
            x1 = x0 + float(rect.group(4)) * scale - 2
            y1 = y0 + float(rect.group(3)) * scale - 2
        elif use:
            x0 = (float(use.group(1)) - ox) * scale
            y1 = (float(use.group(2)) - oy) * scale
            x1, y0 = x0 + 0.06 * dpi, y1 - 0.06 * dpi
        else:
            continue
        spots = []
        for y in range(max(0, int(y0)), min(h, int(y1) + 1)):
            for x in range(max(0, int(x0)), min(w, int(x1) + 1)):
                i = (y * w + x) * 3
                spots.append((max(255 - ref[i], 255 - ref[i + 1], 255 - ref[i + 2]), i))
        where = "%s at %d,%d" % (m.group(2), x0, y1)
        top = max((s for s, i in spots), default=0)
        strong = [i for s, i in spots if s >= 64 and s >= top * 0.85]
        if not strong:
            print("%s: no ink in the reference" % where)
            fail = True
            continue
        mean = lambda img: tuple(round(sum(img[i + k] for i in strong) / len(strong)) for k in range(3))
        got, exp = mean(px), mean(ref)
        diff = max(abs(a - b) for a, b in zip(got, exp))
        worst = max(worst, diff)
        checked += 1
        print("%s: reference #%02x%02x%02x, drawn #%02x%02x%02x, differs by %d" %
              (where, exp[0], exp[1], exp[2], got[0], got[1], got[2], diff))
        if diff > tol:
            fail = True
    print("%d colours checked, largest difference %d" % (checked, worst))
    sys.exit(1 if fail else 0)


if __name__ == "__main__":
    main()
