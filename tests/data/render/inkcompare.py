#!/usr/bin/env python3
"""Compares the ink of two page images of the same size, both with the paper's corner at their
top left pixel: OURS (PBM) and REFERENCE (PGM or PBM; grey below half is ink).

    inkcompare.py OURS REFERENCE [MIN_IOU]

D(X) is X dilated by one pixel (3x3). Prints, for the unshifted images,
    iou      |D(A) & D(B)| / |D(A) | D(B)|  (A ours, B reference)
    ours_in  share of A's pixels inside D(B)
    ref_in   share of B's pixels inside D(A)
and the shift of OURS (within 3 pixels each way) that gives the best iou, as a check that the
page origins agree. Exits 1 when iou is below MIN_IOU (default 0.70), ours_in or ref_in below
0.90, or when some shift fits better than none.
"""
import sys


def read_pnm(path):
    """(width, height, rows): rows as Python ints, bit x of row y (MSB = column 0) set for ink."""
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    rows = []
    if magic == b"P4":
        rb = (w + 7) // 8
        for y in range(h):
            v = int.from_bytes(data[pos + y * rb:pos + (y + 1) * rb], "big")
            rows.append(v >> (rb * 8 - w))
    elif magic == b"P5" and int(fields[3]) < 256:
        for y in range(h):
            line = data[pos + y * w:pos + (y + 1) * w]
            bits = line.translate(bytes(1 if i < 128 else 0 for i in range(256)))
            rows.append(int(bits.replace(b"\1", b"1").replace(b"\0", b"0") or b"0", 2))
    else:
        sys.exit("%s: not a P4 or 8-bit P5 image" % path)
    return w, h, rows


def dilate(rows, w):
    mask = (1 << w) - 1
    grown = [((r << 1) | r | (r >> 1)) & mask for r in rows]
    out = []
    for y in range(len(rows)):
        v = grown[y]
        if y > 0:
            v |= grown[y - 1]
        if y + 1 < len(rows):
            v |= grown[y + 1]
        out.append(v)
    return out


def count(rows):
    return sum(bin(r).count("1") for r in rows)


def shifted(rows, w, dx, dy):
    """The image moved dx pixels right and dy down."""
    mask = (1 << w) - 1
    h = len(rows)
    out = [0] * h
    for y in range(h):
        sy = y - dy
        if 0 <= sy < h:
            r = rows[sy]
            out[y] = (r >> dx if dx >= 0 else r << -dx) & mask
    return out


def iou(da, db):
    inter = sum(bin(a & b).count("1") for a, b in zip(da, db))
    union = sum(bin(a | b).count("1") for a, b in zip(da, db))
    return inter / union if union else 1.0


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    least = float(sys.argv[3]) if len(sys.argv) == 4 else 0.70
    wa, ha, a = read_pnm(sys.argv[1])
    wb, hb, b = read_pnm(sys.argv[2])
    if (wa, ha) != (wb, hb):
        print("size differs: %dx%d against %dx%d" % (wa, ha, wb, hb))
        sys.exit(1)
    da, db = dilate(a, wa), dilate(b, wb)
    na, nb = count(a), count(b)
    ours_in = sum(bin(x & y).count("1") for x, y in zip(a, db)) / na if na else 1.0
    ref_in = sum(bin(x & y).count("1") for x, y in zip(b, da)) / nb if nb else 1.0
    base = iou(da, db)
    best = (base, 0, 0)
    if na and nb:
        for dy in range(-3, 4):
            for dx in range(-3, 4):
                if dx or dy:
                    v = iou(dilate(shifted(a, wa, dx, dy), wa), db)
                    if v > best[0]:
                        best = (v, dx, dy)
    print("ink %d/%d iou %.3f ours_in %.3f ref_in %.3f best_shift %+d,%+d (iou %.3f)" %
          (na, nb, base, ours_in, ref_in, best[1], best[2], best[0]))
    if base < least or ours_in < 0.90 or ref_in < 0.90 or best[1:] != (0, 0):
        sys.exit(1)


if __name__ == "__main__":
    main()
