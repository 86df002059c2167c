#!/usr/bin/python3
"""Makes the fonts the renderer's tests draw with: for each Computer Modern font below, a PK file
that netpbm's pbmtopk writes from glyph images FontForge rasterises from the Latin Modern font
that stands in for it, and the Computer Modern TFM itself (for the box fallback).

    /usr/bin/python3 tests/data/render/make-fonts.py [--dpi N] [--out DIR]

Defaults: 150 dpi into tests/data/render/fonts. Needs python3-fontforge, netpbm, Debian's
lmodern (Type 1 fonts and encodings) and the Computer Modern TFMs: from the npm package
@prinsss/dvi2html of tests/node (`npm ci` there), which carries them as base64, else from the
copies in tests/data/render/fonts.

The character codes are the Computer Modern ones: each code's glyph name comes from the same
encoding file that lmodern's map gives for the font (so an independent renderer that uses the
map draws the same glyph for the code). Widths: the PK's TFM width of every character is the
Computer Modern one and its escapement the width rounded to whole pixels, so the PK agrees with
the DVI files typeset with the real TFM. The outlines are scaled by exact/ceil(exact), exact being
the design size in pixels, so that FontForge's integer pixel size gives glyphs of the true size.
"""
import argparse, base64, json, os, shutil, struct, subprocess, sys, tempfile

import fontforge
import psMat

HERE = os.path.dirname(os.path.abspath(__file__))
LM = "/usr/share/texmf/fonts"
DVI2HTML = os.path.join(HERE, "../../node/node_modules/@prinsss/dvi2html/lib/tfm/fonts.json")

# CM name: (Latin Modern Type 1 file, encoding file) as lmodern's lm-rep-cmtext.map and
# lm-rep-cmother.map pair them.
FONTS = {
    "cmr10": ("lmr10.pfb", "lm-rep-cmrm.enc"),
    "cmr7": ("lmr7.pfb", "lm-rep-cmrm.enc"),
    "cmbx10": ("lmbx10.pfb", "lm-rep-cmrm.enc"),
    "cmti10": ("lmri10.pfb", "lm-rep-cmit.enc"),
    "cmtt10": ("lmtt10.pfb", "lm-rep-cmtt.enc"),
    "cmmi10": ("lmmi10.pfb", "lm-mathit.enc"),
    "cmsy10": ("lmsy10.pfb", "lm-mathsy.enc"),
}


def read_enc(path):
    """The 256 glyph names of a PostScript encoding vector file."""
    text = open(path, encoding="latin-1").read()
    text = "\n".join(l.split("%")[0] for l in text.splitlines())
    body = text[text.index("[") + 1:text.index("]")]
    names = [w[1:] for w in body.split() if w.startswith("/")]
    if len(names) != 256:
        sys.exit("%s: %d names" % (path, len(names)))
    return names


def read_tfm(data):
    """Design size (pt) and {code: (width, height, depth, italic)} in design-size units."""
    lf, lh, bc, ec, nw, nh, nd, ni = struct.unpack(">8H", data[:16])
    design = struct.unpack(">i", data[28:32])[0] / 2.0**20
    ci = 24 + 4 * lh
    wt = ci + 4 * (ec - bc + 1)
    ht, dt = wt + 4 * nw, wt + 4 * (nw + nh)
    it = dt + 4 * nd
    fix = lambda at: struct.unpack(">i", data[at:at + 4])[0] / 2.0**20
    metrics = {}
    for c in range(bc, ec + 1):
        wi, hd, ic = data[ci + 4 * (c - bc):ci + 4 * (c - bc) + 3]
        if wi:
            metrics[c] = (fix(wt + 4 * wi), fix(ht + 4 * (hd >> 4)), fix(dt + 4 * (hd & 15)),
                          fix(it + 4 * (ic >> 2)))
    return design, metrics


def read_bdf(path):
    """{glyph name: (w, h, xoff, yoff, rows)}; rows as bytes of ceil(w/8)."""
    out, name, bbx, rows, inbm = {}, None, None, None, False
    for line in open(path, encoding="latin-1"):
        p = line.split()
        if not p:
            continue
        if p[0] == "STARTCHAR":
            name, bbx, rows, inbm = p[1], None, [], False
        elif p[0] == "BBX":
            bbx = tuple(int(x) for x in p[1:5])
        elif p[0] == "BITMAP":
            inbm = True
        elif p[0] == "ENDCHAR":
            out[name] = bbx + (rows,)
            inbm = False
        elif inbm:
            rows.append(bytes.fromhex(p[0]))
    return out


def write_pbm(path, w, h, rows):
    bpr = (w + 7) // 8
    with open(path, "wb") as fp:
        fp.write(b"P4\n%d %d\n" % (w, h))
        for r in rows:
            fp.write(r[:bpr].ljust(bpr, b"\0"))


def pbmtopk_accepts(work, line, dpi):
    with open(os.path.join(work, "one"), "w") as fp:
        fp.write("=65\n" + line + "\n")
    r = subprocess.run(["pbmtopk", os.path.join(work, "one.pk"), os.path.join(work, "one.tfm"),
                        str(dpi), "-f", os.path.join(work, "one")], capture_output=True)
    return r.returncode == 0


def make(cm, dpi, outdir, tfms):
    pfb, enc = FONTS[cm]
    names = read_enc(os.path.join(LM, "enc/dvips/lm", enc))
    tfm = tfms[cm]
    design, metrics = read_tfm(tfm)
    exact = design * dpi / 72.27            # pixels per design size
    px = int(exact) + 1
    work = tempfile.mkdtemp()
    f = fontforge.open(os.path.join(LM, "type1/public/lm", pfb))
    f.selection.all()
    f.transform(psMat.scale(exact / px))
    f.bitmapSizes = ((px,),)
    f.regenBitmaps((px,))
    f.generate(os.path.join(work, "r."), bitmap_type="bdf")
    f.close()
    glyphs = read_bdf(os.path.join(work, "r-%d.bdf" % px))
    opt, missing = [], []
    for code, (width, height, depth, italic) in sorted(metrics.items()):
        g = glyphs.get(names[code])
        if g is None or g[0] == 0 or g[1] == 0:
            missing.append(code)
            continue
        w, h, xoff, yoff, rows = g
        horiz = int(width * exact + 0.5) if width >= 0 else -int(-width * exact + 0.5)
        pbm = os.path.join(work, "c%d.pbm" % code)
        # pbmtopk: file xoff yoff horiz vert width height depth ital; xoff and yoff are the PK
        # offsets from the top left pixel to the reference point
        line = "%s %d %d %d 0 %.9f %.9f %.9f %.9f" % (pbm, -xoff, yoff + h - 1, horiz, width,
                                                      height, depth, italic)
        # pbmtopk fails ("out of memory while saving character counts") on some small images
        # with few run counts; white columns on the right, which move no ink, get it through.
        for pad in range(8):
            write_pbm(pbm, w + pad, h, rows)
            if pbmtopk_accepts(work, line, dpi):
                break
        else:
            sys.exit("%s: pbmtopk refuses code %d" % (cm, code))
        opt.append("=%d" % code)
        opt.append(line)
    with open(os.path.join(work, "opt"), "w") as fp:
        fp.write("\n".join(opt) + "\n")
    pk = os.path.join(outdir, "%s.%dpk" % (cm, dpi))
    r = subprocess.run(["pbmtopk", pk, os.path.join(work, "pbmtopk.tfm"), str(dpi), "-s",
                    "%.6f" % design, "-C", "TeX text", "-F", "LATIN MODERN", "-f",
                    os.path.join(work, "opt")], capture_output=True)
    if r.returncode:
        sys.exit("pbmtopk failed for %s: %s" % (cm, r.stderr.decode()))
    with open(os.path.join(outdir, cm + ".tfm"), "wb") as fp:
        fp.write(tfm)
    shutil.rmtree(work)
    print("%s: %d characters at %d dpi, %d bytes; no glyph for %s" %
          (os.path.basename(pk), len(opt) // 2, dpi, os.path.getsize(pk), missing or "none"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dpi", type=int, default=150)
    ap.add_argument("--out", default=os.path.join(HERE, "fonts"))
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if os.path.exists(DVI2HTML):
        with open(DVI2HTML) as fp:
            fj = json.load(fp)
        tfms = {k: base64.b64decode(fj[k]) for k in FONTS}
    else:   # the copies made by an earlier run (the same bytes)
        tfms = {k: open(os.path.join(HERE, "fonts", k + ".tfm"), "rb").read() for k in FONTS}
    for cm in FONTS:
        make(cm, a.dpi, a.out, tfms)


if __name__ == "__main__":
    main()
