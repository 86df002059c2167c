#!/usr/bin/env python3
"""Writes a groff document of five letter-size pages in four fonts (roman, italic, typewriter,
bold: cmr10, cmti10, cmtt10, cmbx10 under groff -Tdvi) for pageimpose's real-file tests:
    make-groff-doc.py | groff -Tdvi -P-pletter > doc.dvi"""
import random

random.seed(3)
words = ("the quick brown fox jumps over the lazy dog pack my box with five dozen "
         "liquor jugs").split()
print(".ll 6i\n.ps 10\n.vs 12")
for section in range(5):
    if section:
        print(".bp")
    print(".ft B\nSection %d\n.ft R\n.sp" % (section + 1))
    for para in range(3 + section % 2):
        for font in ("R", "I", "CR", "B"):
            print(".ft %s\n%s" % (font, " ".join(random.choice(words) for _ in range(25))))
        print(".sp")
