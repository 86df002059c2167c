#!/usr/bin/env python3
"""Writes a DVI file of lines of text, from the DVI format alone.

  textdvi.py OUT TFMDIR PAGE...

Each PAGE is LINE|LINE|..., each LINE FONT:TEXT: TEXT set in font FONT at 10 points, one line
every 30 points, a space a third of an em. TEXT is Latin-1; \\xHH gives any code. Each font's
checksum comes from its TFM file, found anywhere below TFMDIR. The fonts are defined after the
preamble and in the postamble.
"""
import codecs
import glob
import os
import struct
import sys

PT10 = 655360


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out, tfmdir, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    fonts = {}  # name -> (number, checksum)
    for page in pages:
        for line in page.split("|"):
            name = line.split(":", 1)[0]
            if name not in fonts:
                hits = glob.glob(os.path.join(tfmdir, "**", name + ".tfm"), recursive=True)
                if not hits:
                    sys.exit("textdvi.py: no TFM for %s below %s" % (name, tfmdir))
                checksum = struct.unpack(">I", open(hits[0], "rb").read()[24:28])[0]
                fonts[name] = (len(fonts), checksum)

    def fnt_def(name):
        k, checksum = fonts[name]
        return (bytes([243, k]) + struct.pack(">Iii", checksum, PT10, PT10) +
                bytes([0, len(name)]) + name.encode())

    b = bytearray([247, 2]) + struct.pack(">iii", 25400000, 473628672, 1000) + bytes([0])
    for name in fonts:
        b += fnt_def(name)
    last = -1
    for n, page in enumerate(pages):
        bop = len(b)
        b += bytes([139]) + struct.pack(">10ii", n + 1, *([0] * 9), last)
        last = bop
        for i, line in enumerate(page.split("|")):
            name, text = line.split(":", 1)
            # push, down4, fnt1 k, the characters, pop
            b += bytes([141, 160]) + struct.pack(">i", 3 * PT10 * (i + 1))
            b += bytes([235, fonts[name][0]])
            for c in codecs.decode(text, "unicode_escape").encode("latin-1"):
                if c == 32:
                    b += bytes([146]) + struct.pack(">i", PT10 // 3)  # right4
                elif c < 128:
                    b += bytes([c])  # set_char
                else:
                    b += bytes([128, c])  # set1
            b += bytes([142])
        b += bytes([140])
    post = len(b)
    b += bytes([248]) + struct.pack(">iiiiiiHH", last, 25400000, 473628672, 1000, 40 * PT10,
                                    30 * PT10, 1, len(pages))
    for name in fonts:
        b += fnt_def(name)
    b += bytes([249]) + struct.pack(">i", post) + bytes([2])
    b += bytes([223] * (4 + (-len(b) - 4) % 4))
    open(out, "wb").write(b)


if __name__ == "__main__":
    main()
