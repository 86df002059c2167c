#!/usr/bin/env python3
# The long groff document of the render benchmarks, on standard output: PAGES pages (A4, 10 pt),
# each a bold heading and ten paragraphs of 45 words in turn in R, I, B and a fixed-width font
# (FIXED, default CR), about 2800 characters a page.
#     long-doc.py PAGES [FIXED]
import sys

pages = int(sys.argv[1])
fixed = sys.argv[2] if len(sys.argv) > 2 else "CR"
words = ("the quick brown fox jumps over a lazy dog while every glyph lands on its pixel "
         "grid and no word drifts away from where the typesetter put it").split()
print(".ll 6i\n.ps 10\n.vs 12")
for page in range(1, pages + 1):
    if page > 1:
        print(".bp")
    print(".ft B\nPage %d\n.ft R\n.sp" % page)
    for para in range(10):
        text = " ".join(words[(page * 7 + para * 3 + i) % len(words)] for i in range(45))
        print(".ft %s\n%s\n.sp" % (["R", "I", "B", fixed][para % 4], text))
