#!/usr/bin/env python3
# Writes the seed corpora of fuzz_pk, fuzz_pxl and fuzz_rst: small valid fonts of each format
# (each input is a mode byte, then the file; see rasterfont_fuzz.h). Run from the source root.
import os, struct

def be(v, n):
    return (v & ((1 << (8 * n)) - 1)).to_bytes(n, "big")

def save(target, name, data):
    d = os.path.join("fuzz", "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as fp:
        fp.write(data)

# ---- PK ----
def pk_pre():
    c = b"seed"
    return bytes([247, 89, len(c)]) + c + be(10 << 20, 4) + be(0, 4) + be(0x426AE, 4) * 2

def pk_packet(form, dynf, black, cc, w, h, hoff, voff, bitmap, tfm=0x80000, dx=5 << 16, dy=0):
    flag = dynf << 4 | (8 if black else 0)
    if form == 0:
        pl = 8 + len(bitmap)
        return bytes([flag | (pl >> 8), pl & 255, cc]) + be(tfm, 3) + bytes([dx >> 16, w, h]) + \
            be(hoff, 1) + be(voff, 1) + bitmap
    if form == 1:
        pl = 13 + len(bitmap)
        return bytes([flag | 4 | (pl >> 16)]) + be(pl, 2) + bytes([cc]) + be(tfm, 3) + \
            be(dx >> 16, 2) + be(w, 2) + be(h, 2) + be(hoff, 2) + be(voff, 2) + bitmap
    pl = 28 + len(bitmap)
    return bytes([flag | 7]) + be(pl, 4) + be(cc, 4) + be(tfm, 4) + be(dx, 4) + be(dy, 4) + \
        be(w, 4) + be(h, 4) + be(hoff, 4) + be(voff, 4) + bitmap

hand = pk_pre() + b"\xf0\x03abc" + b"\xf4" + be(7, 4) + b"\xf6" + \
    pk_packet(0, 14, False, 65, 5, 2, -1, 1, b"\xf8\xc0") + \
    pk_packet(0, 5, True, 66, 4, 3, 0, 2, bytes([0x5F, 0x21])) + \
    pk_packet(1, 8, True, 67, 4, 2, -200, 300, bytes([0x80])) + \
    pk_packet(2, 5, False, 68, 16, 3, 0, 0, bytes([0x1F, 0xE2, 0x69]), dy=-3 << 16) + \
    pk_packet(0, 0, False, 0, 20, 1, 0, 0, bytes([0x13, 0x00])) + b"\xf5"
save("fuzz_pk", "hand", b"\x00" + hand)
save("fuzz_pk", "hand-rot3", b"\x06" + hand)
save("fuzz_pk", "xforms", b"\x02" + open("tests/data/pk/xforms.300pk", "rb").read())
# The first packets of lmr10.300pk, closed with pk_post.
d = open("tests/data/pk/lmr10.300pk", "rb").read()
p = 3 + d[2] + 16
for _ in range(12):
    f = d[p]
    pl = (f & 3) * 256 + d[p + 1]
    p += 3 + pl
save("fuzz_pk", "lmr10-head", b"\x04" + d[:p] + b"\xf5")

# ---- PXL ----
def pxl_file(chars, ident=1001):
    body = bytearray(be(1001, 4))
    dirents = [b"\0" * 16] * 128
    for code, (w, h, xo, yo, rows) in chars.items():
        ptr = len(body) // 4
        for r in rows:
            row = bytearray(((w + 31) // 32) * 4)
            for x, ch in enumerate(r):
                if ch == "#":
                    row[x // 8] |= 0x80 >> (x % 8)
            body += row
        dirents[code] = be(w, 2) + be(h, 2) + be(xo, 2) + be(yo, 2) + be(ptr, 4) + be(0x80000, 4)
    dirptr = len(body) // 4
    return bytes(body) + b"".join(dirents) + be(0x1234, 4) + be(1000, 4) + be(10 << 20, 4) + \
        be(dirptr, 4) + be(ident, 4)

pxl = pxl_file({65: (3, 2, 0, 2, ["#.#", ".#."]), 66: (33, 1, -1, 0, ["#" * 33]),
                67: (12, 3, 1, 1, ["#..#", "....", "############"])})
save("fuzz_pxl", "three", b"\x00" + pxl)
save("fuzz_pxl", "three-metrics", b"\x01" + pxl)
save("fuzz_pxl", "empty", b"\x02" + pxl_file({}, 1002))

# ---- RST ----
def rst_file(bc, ec, chars, L=32, version=0):
    pre = b"RST file" + be(L, 2) + bytes([version]) + b"\0\0\0" + be(bc, 2) + be(ec, 2) + \
        be(0, 4) + be(10 << 20, 4) + b"\0" * 12 + be(0xCAFE, 4)
    pre = pre.ljust(10 + L, b"\0")
    n = ec - bc + 1
    rasoff = len(pre) + 15 * n
    ras = bytearray()
    ents = []
    for code in range(bc, ec + 1):
        if code in chars:
            w, h, xo, yo, rows = chars[code]
            ptr = rasoff + len(ras)
            for r in rows:
                row = bytearray((w + 7) // 8)
                for x, ch in enumerate(r):
                    if ch == "#":
                        row[x // 8] |= 0x80 >> (x % 8)
                ras += row
            ents.append(be(h, 2) + be(w, 2) + be(yo, 2) + be(xo, 2) + be(0x80000, 4) + be(ptr, 3))
        else:
            ents.append(b"\0" * 15)
    return pre + b"".join(ents) + bytes(ras)

rst = rst_file(32, 40, {33: (3, 2, 1, 0, ["###", "#.#"]), 40: (9, 2, 0, 0, ["#" * 9, "........#"])},
               L=40)
save("fuzz_rst", "two", b"\x00" + rst)
save("fuzz_rst", "two-metrics", b"\x01" + rst)
