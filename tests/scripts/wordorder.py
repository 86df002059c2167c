#!/usr/bin/env python3
"""wordorder.py REFERENCE TEXT [MIN]: how many of REFERENCE's words TEXT has in the same order
(the longest common subsequence of the two word lists), as a share of REFERENCE's words; status
1 when below MIN (default 0.98). Both texts are read as UTF-8 with form feeds as line ends;
typographic hyphens and minus signs count as '-', a right single quote as an apostrophe, and a
word broken by a hyphen at a line's end is joined again, since the two texts break lines apart.
"""
import re
import sys


def words(path):
    t = open(path, encoding='utf-8').read().replace('\f', '\n').replace('\u2019', "'")
    for ch in '\u2010\u2011\u2212':
        t = t.replace(ch, '-')
    t = re.sub(r'(\w)-\n\s*(\w)', r'\1\2', t)
    return t.split()


def main():
    a, b = words(sys.argv[1]), words(sys.argv[2])
    least = float(sys.argv[3]) if len(sys.argv) > 3 else 0.98
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b):
            cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
        prev = cur
    share = prev[-1] / max(len(a), 1)
    print("%d of %d words in order (%.2f%%)" % (prev[-1], len(a), 100 * share))
    sys.exit(0 if share >= least else 1)


main()
