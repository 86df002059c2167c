#!/usr/bin/env python3
"""A small DVI writer for the tests, written from the DVI format alone.

    dviwrite.py OUT PAGE...

Each PAGE is a list of commands separated by ';':
    at H V          move to H, V (TeX points from the DVI origin, right and down)
    special TEXT    a special with TEXT at the current place
    font NAME SIZE  select font NAME at SIZE points (defined once, numbered in order)
    char C          set character C (a letter, or a decimal code)
Units are TeX's (num 25400000, den 473628672: DVI units are scaled points).
"""
import struct
import sys

SP = 65536


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = bytearray()
    out += bytes([247, 2]) + struct.pack(">iii", 25400000, 473628672, 1000) + bytes([0])
    fonts = {}
    fontdefs = bytearray()
    bops = []
    maxh = maxv = 0
    for n, page in enumerate(sys.argv[2:], 1):
        bops.append(len(out))
        out += bytes([139]) + struct.pack(">10i", n, *([0] * 9))
        out += struct.pack(">i", bops[-2] if len(bops) > 1 else -1)
        h = v = 0
        for cmd in [c.strip() for c in page.split(";") if c.strip()]:
            word, _, rest = cmd.partition(" ")
            if word == "at":
                nh, nv = (round(float(x) * SP) for x in rest.split())
                out += bytes([146]) + struct.pack(">i", nh - h)
                out += bytes([160]) + struct.pack(">i", nv - v)
                h, v = nh, nv
                maxh, maxv = max(maxh, h), max(maxv, v)
            elif word == "special":
                text = rest.encode()
                out += bytes([242]) + struct.pack(">I", len(text)) + text
            elif word == "font":
                name, size = rest.split()
                key = (name, size)
                if key not in fonts:
                    k = len(fonts)
                    fonts[key] = k
                    d = bytes([243, k]) + struct.pack(">Iii", 0, round(float(size) * SP),
                                                      round(float(size) * SP))
                    d += bytes([0, len(name)]) + name.encode()
                    fontdefs.extend(d)
                    out += d
                out += bytes([171 + fonts[key]])
            elif word == "char":
                c = ord(rest) if len(rest) == 1 else int(rest)
                # set1 moves by the width, which this writer does not know: put1 instead.
                out += bytes([133, c])
            else:
                sys.exit("unknown command %r" % cmd)
        out += bytes([140])
    post = len(out)
    out += bytes([248]) + struct.pack(">iiiiiiHH", bops[-1], 25400000, 473628672, 1000,
                                      maxv, maxh, 10, len(bops))
    out += fontdefs
    out += bytes([249]) + struct.pack(">i", post) + bytes([2])
    out += bytes([223]) * (4 + (-(len(out) + 4) % 4))
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
