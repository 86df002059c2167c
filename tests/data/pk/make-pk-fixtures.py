#!/usr/bin/python3
# Makes the generated PK fixtures of this directory and their independent decodings.
#
#   /usr/bin/python3 make-pk-fixtures.py [OUTDIR]
#
# Needs python3-fontforge (FontForge 20230101), netpbm's pbmtopk and the Latin Modern OTFs
# (Debian fonts-lmodern). Glyph images come from FontForge's rasteriser; pbmtopk writes the PK;
# FontForge reads the PK back (importBitmaps) and that decoding, checked against the images
# given to pbmtopk and against VFlib's decoding (vfl2bdf, Debian vflib3-bin), becomes
# NAME.expected.txt. Our reader is involved nowhere.
#
# Expected format: one line per character,
#   char CODE w=W h=H xorigin=HOFF yorigin=VOFF dx=DX dy=DY tfm1000=T fnv1a64=HASH
# where HASH is the 64-bit FNV-1a of the glyph's raster in the library's raster layout (rows top
# first, ceil(W/8) bytes a row, most significant bit leftmost, padding bits 0): the rasters of
# these fonts are too large to keep as text. dx is FontForge's escapement in pixels, dy the
# vertical escapement given to pbmtopk (FontForge drops it), tfm1000 FontForge's SWIDTH.
import os, random, shutil, subprocess, sys, tempfile

import fontforge

LM = "/usr/share/texmf/fonts/opentype/public/lm/"
OUT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__))


def bdf_glyphs(path):
    """code -> (w, h, xoff, yoff, dwidth, swidth, rows as byte strings)"""
    glyphs, cur, rows, name = {}, None, None, ""
    with open(path, encoding="latin-1") as fp:
        for line in fp:
            k = line.split()
            if not k:
                continue
            if k[0] == "STARTCHAR":
                name = k[1] if len(k) > 1 else ""
            elif k[0] == "ENCODING":
                # A font built by importBitmaps has no encoding; its names are enc-CODE.
                code = int(k[1])
                if code < 0 and name.startswith("enc-"):
                    code = int(name[4:])
                cur = {"code": code}
            elif k[0] == "SWIDTH" and cur is not None:
                cur["swidth"] = int(k[1])
            elif k[0] == "DWIDTH" and cur is not None:
                cur["dwidth"] = int(k[1])
            elif k[0] == "BBX" and cur is not None:
                cur["bbx"] = tuple(int(x) for x in k[1:5])
            elif k[0] == "BITMAP":
                rows = []
            elif k[0] == "ENDCHAR":
                w, h, xo, yo = cur["bbx"]
                cur["rows"] = rows
                glyphs[cur["code"]] = cur
                cur, rows = None, None
            elif rows is not None:
                rows.append(bytes.fromhex(k[0]))
    return glyphs


def trim_rows(rows, w):
    """BDF rows in the raster layout: ceil(w/8) bytes, padding bits cleared."""
    bpr = (w + 7) // 8
    out = []
    for r in rows:
        r = bytearray(r[:bpr].ljust(bpr, b"\0"))
        if w % 8:
            r[-1] &= (0xFF << (8 - w % 8)) & 0xFF
        out.append(bytes(r))
    return out


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def rasterise(otf, px, wanted):
    """FontForge's bitmaps of the wanted Unicode code points at px pixels per em."""
    work = tempfile.mkdtemp()
    f = fontforge.open(otf)
    f.bitmapSizes = ((px,),)
    f.selection.all()
    f.regenBitmaps((px,))
    f.generate(os.path.join(work, "r."), bitmap_type="bdf")
    em = f.em
    f.close()
    g = bdf_glyphs(os.path.join(work, "r-%d.bdf" % px))
    shutil.rmtree(work)
    return {u: g[u] for u in wanted}, em


def write_pbm(path, w, h, rows):
    with open(path, "wb") as fp:
        fp.write(b"P4\n%d %d\n" % (w, h))
        for r in rows:
            fp.write(r)


def make_font(name, dpi, chars):
    """chars: list of dicts code, w, h, rows (raster layout), hoff, voff, horiz, vert, tfm."""
    work = tempfile.mkdtemp()
    opt = []
    for c in chars:
        pbm = os.path.join(work, "c%d.pbm" % c["code"])
        write_pbm(pbm, c["w"], c["h"], c["rows"])
        opt.append("=%d" % c["code"])
        opt.append("%s %d %d %d %d %.6f 0.5 0.1 0" % (pbm, c["hoff"], c["voff"], c["horiz"],
                                                   c["vert"], c["tfm"]))
    with open(os.path.join(work, "opt"), "w") as fp:
        fp.write("\n".join(opt) + "\n")
    pk = "%s.%dpk" % (name, dpi)
    subprocess.run(["pbmtopk", os.path.join(OUT, pk), os.path.join(work, name + ".tfm"), str(dpi),
                    "-s", "10", "-C", "FIXTURE", "-F", name.upper(), "-f",
                    os.path.join(work, "opt")], check=True, capture_output=True)

    # Independent decoding: FontForge reads the PK into a blank font, then writes BDF.
    shutil.copy(os.path.join(OUT, pk), os.path.join(work, "copy_named.pk"))
    f = fontforge.font()
    f.importBitmaps(os.path.join(work, "copy_named.pk"), False)
    sizes = f.bitmapSizes
    f.generate(os.path.join(work, "d."), bitmap_type="bdf")
    f.close()
    bdf = [x for x in os.listdir(work) if x.startswith("d-") and x.endswith(".bdf")]
    dec = bdf_glyphs(os.path.join(work, bdf[0]))
    shutil.rmtree(work)

    lines = ["# Expected glyphs of %s (made by make-pk-fixtures.py), as FontForge decodes it" % pk,
             "# (importBitmaps, then BDF); rasters checked identical to the images given to pbmtopk",
             "# and to VFlib 3.7.2's decoding (vfl2bdf; sizes, x offsets, escapements too).",
             "# fnv1a64 = FNV-1a of the raster in the library's raster layout; dy = vertical",
             "# escapement given to pbmtopk (FontForge drops it); tfm1000 = FontForge's SWIDTH.",
             "characters %d" % len(chars)]
    for c in sorted(chars, key=lambda c: c["code"]):
        if c["code"] not in dec:
            sys.exit("%s: FontForge lost %d (has %s)" % (pk, c["code"], sorted(dec)))
        d = dec[c["code"]]
        w, h, xo, yo = d["bbx"]
        rows = trim_rows(d["rows"], w)
        if (w, h) != (c["w"], c["h"]) or rows != c["rows"]:
            sys.exit("%s: FontForge's decoding of %d differs from the image" % (pk, c["code"]))
        if -xo != c["hoff"] or yo + h - 1 != c["voff"] or d["dwidth"] != c["horiz"]:
            sys.exit("%s: FontForge's offsets of %d differ from the parameters" % (pk, c["code"]))
        lines.append("char %d w=%d h=%d xorigin=%d yorigin=%d dx=%d dy=%d tfm1000=%d fnv1a64=%016x"
                     % (c["code"], w, h, -xo, yo + h - 1, d["dwidth"], c["vert"], d["swidth"],
                        fnv1a64(b"".join(rows))))
    vflib_check(pk, dpi, chars)
    with open(os.path.join(OUT, pk + ".expected.txt"), "w") as fp:
        fp.write("\n".join(lines) + "\n")
    print("%s: %d characters, %d bytes" % (pk, len(chars), os.path.getsize(os.path.join(OUT, pk))))


def vflib_check(pk, dpi, chars):
    """VFlib's vfl2bdf must decode the PK to the same images, sizes, x offsets and escapements
    (its BDF y offset is one less than FontForge's: a known quirk)."""
    work = tempfile.mkdtemp()
    shutil.copy(os.path.join(OUT, pk), work)
    with open(os.path.join(work, "vflibcap"), "w") as fp:
        fp.write('(define-default VFlib (extension-hints ("pk" pk)) (implicit-font-classes pk))\n'
                 '(define-default pk (font-directories "%s") (dpi %d))\n' % (work, dpi))
    codes = sorted(c["code"] for c in chars)
    subprocess.run(["vfl2bdf", "-q", "-v", os.path.join(work, "vflibcap"), "-o",
                    os.path.join(work, "v.bdf"), pk, str(codes[0]), str(codes[-1])],
                   check=True, capture_output=True)
    got = bdf_glyphs(os.path.join(work, "v.bdf"))
    shutil.rmtree(work)
    for c in chars:
        v = got.get(c["code"])
        if v is None:
            sys.exit("%s: VFlib lost %d" % (pk, c["code"]))
        w, h, xo, yo = v["bbx"]
        if (w, h, -xo, yo + h, v["dwidth"]) != (c["w"], c["h"], c["hoff"], c["voff"], c["horiz"]) \
                or trim_rows(v["rows"], w) != c["rows"]:
            sys.exit("%s: VFlib's decoding of %d differs" % (pk, c["code"]))


def from_bdf(code, g, em, **over):
    w, h, xo, yo = g["bbx"]
    c = {"code": code, "w": w, "h": h, "rows": trim_rows(g["rows"], w), "hoff": -xo,
         "voff": yo + h - 1, "horiz": g["dwidth"], "vert": 0, "tfm": g["swidth"] / 1000.0}
    c.update(over)
    return c


def main():
    # lmr10 at 1200 dpi: large glyphs of a real text font (also the decode benchmark's input).
    dpi = 1200
    px = round(10 * dpi / 72.27)
    text = [ord(ch) for ch in
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?()[]&@%*+-=/"]
    g, em = rasterise(LM + "lmroman10-regular.otf", px, text)
    make_font("lmr10", dpi, [from_bdf(u, g[u], em) for u in text])

    # Packet forms at 2400 dpi: long packets (vertical escapements), extended ones (offsets and
    # escapements beyond a byte, packet lengths beyond 1023), and a noise image whose plain
    # bitmap packet is longer than 65535 bytes, so that the extended form's flag bits carry the
    # length's high part.
    dpi = 2400
    px = round(10 * dpi / 72.27)
    u = [ord(ch) for ch in "AgW&Q@"]
    g, em = rasterise(LM + "lmroman10-regular.otf", px, u)
    chars = [
        from_bdf(0, g[u[0]], em),                                # 'A' as it comes
        from_bdf(1, g[u[1]], em, vert=-7),                       # long: negative dy
        from_bdf(2, g[u[2]], em, vert=40),                       # long: positive dy
        from_bdf(3, g[u[3]], em, hoff=-300),                     # extended: hoff < -128
        from_bdf(4, g[u[4]], em, voff=g[u[4]]["bbx"][1] + 500),  # extended: voff > 127
        from_bdf(5, g[u[5]], em, horiz=700),                     # extended: dm > 255
    ]
    rnd = random.Random(20261220)
    w, h = 640, 840
    rows = [bytes(rnd.getrandbits(8) for _ in range(w // 8)) for _ in range(h)]
    chars.append({"code": 200, "w": w, "h": h, "rows": rows, "hoff": -3, "voff": 800,
                  "horiz": 650, "vert": 0, "tfm": 0.9})
    make_font("xlong", dpi, chars)


main()
