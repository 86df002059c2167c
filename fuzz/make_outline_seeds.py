# Makes the seed fonts of fuzz/corpus/fuzz_outline: a tiny font of four glyphs (A, l, o, space)
# as Type 1 (.pfb, .pfa), OpenType and TrueType, drawn here and written by FontForge.
#   cd fuzz/corpus/fuzz_outline && fontforge -lang=py -script ../../make_outline_seeds.py
# seed-cut.pfb is the first 1200 bytes of seed.pfb (a font cut off inside its binary segment).
import fontforge
f = fontforge.font()
f.fontname = "FuzzSeed"; f.familyname = "FuzzSeed"; f.fullname = "FuzzSeed"
f.em = 1000
f.encoding = "AdobeStandard"
for ch, pts in (("A", [(50,0),(350,700),(650,0)]), ("o", None), ("l", [(100,0),(100,700),(200,700),(200,0)])):
    g = f.createChar(ord(ch), ch)
    p = g.glyphPen()
    if pts is None:
        g.width = 500
        p.moveTo((250,0)); p.curveTo((400,0),(450,100),(450,250)); p.curveTo((450,400),(400,500),(250,500)); p.curveTo((100,500),(50,400),(50,250)); p.curveTo((50,100),(100,0),(250,0)); p.closePath()
    else:
        p.moveTo(pts[0])
        for q in pts[1:]: p.lineTo(q)
        p.closePath(); g.width = 700
    p = None
sp = f.createChar(32, "space"); sp.width = 333
for name in ("seed.pfb", "seed.pfa", "seed.otf", "seed.ttf"):
    f.generate(name)
