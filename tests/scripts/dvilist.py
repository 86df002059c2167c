#!/usr/bin/env python3
"""A small DVI reader for the tests, written from the DVI format alone.

  dvilist.py pages FILE   one line per page: its ten counts, then its commands, with font
                          numbers replaced by the font's definition (checksum, sizes, name)
                          and back-pointers dropped; font changes and definitions are not
                          listed, each character names the font it is set in.
  dvilist.py check FILE   checks the file's frame: pre, the bop back-pointer chain, post's
                          pointer and page count, post_post's pointer, identification byte
                          and 223 fill, and that the postamble defines exactly the fonts the
                          pages use, each once and as in the body; then lists the pages as
                          "pages" does. A fault is printed on standard error, with status 1.
"""
import sys


class Fault(Exception):
    pass


def s(b, n):
    v = int.from_bytes(b, "big")
    return v - (1 << (8 * n)) if v >> (8 * n - 1) else v


class Reader:
    def __init__(self, data):
        self.d = data
        self.i = 0

    def take(self, n):
        if self.i + n > len(self.d):
            raise Fault("end of file at %d" % self.i)
        b = self.d[self.i:self.i + n]
        self.i += n
        return b

    def u(self, n):
        return int.from_bytes(self.take(n), "big")

    def s(self, n):
        return s(self.take(n), n)


NAMES = {132: "set_rule", 137: "put_rule", 138: "nop", 141: "push", 142: "pop"}
for base, name in ((143, "right"), (148, "w"), (153, "x"), (157, "down"), (162, "y"), (167, "z")):
    for k in range(4):
        NAMES[base + k] = "%s%d" % (name, k + 1)
for c, name in ((147, "w0"), (152, "x0"), (161, "y0"), (166, "z0")):
    NAMES[c] = name


def read(data):
    """Returns (pages, frame): pages as lists of command strings, frame as a dict."""
    r = Reader(data)
    if r.u(1) != 247 or r.u(1) != 2:
        raise Fault("no pre with identification 2")
    frame = {"num": r.s(4), "den": r.s(4), "mag": r.s(4)}
    r.take(r.u(1))
    fonts = {}       # body definitions: number -> definition text
    used = set()
    pages = []
    bops = []
    page = None
    font = None
    while True:
        at = r.i
        c = r.u(1)
        if c < 128 or 128 <= c <= 131 or 133 <= c <= 136:
            if c < 128:
                op, ch = "set", c
            else:
                op = "set" if c <= 131 else "put"
                k = (c - 128) % 5 + 1 if c <= 131 else c - 132
                ch = r.s(4) if k == 4 else r.u(k)
            if page is None:
                raise Fault("character outside a page at %d" % at)
            if font not in fonts:
                raise Fault("character in undefined font %s at %d" % (font, at))
            used.add(font)
            page.append("%s %d in %s" % (op, ch, fonts[font]))
        elif c in (132, 137):
            page.append("%s %d %d" % (NAMES[c], r.s(4), r.s(4)))
        elif c in NAMES:
            k = 0 if c in (138, 141, 142, 147, 152, 161, 166) else int(NAMES[c][-1])
            text = NAMES[c] + ("" if k == 0 else " %d" % r.s(k))
            if page is not None:
                page.append(text)
            elif c != 138:
                raise Fault("%s outside a page at %d" % (text, at))
        elif c == 139:
            if page is not None:
                raise Fault("bop inside a page at %d" % at)
            counts = [r.s(4) for _ in range(10)]
            p = r.s(4)
            if p != (bops[-1] if bops else -1):
                raise Fault("bop at %d points to %d" % (at, p))
            bops.append(at)
            page = ["counts " + ".".join(map(str, counts))]
        elif c == 140:
            if page is None:
                raise Fault("eop outside a page at %d" % at)
            pages.append(page)
            page = None
        elif 171 <= c <= 234:
            font = c - 171
        elif 235 <= c <= 238:
            font = r.s(4) if c == 238 else r.u(c - 234)
        elif 239 <= c <= 242:
            n = r.s(4) if c == 242 else r.u(c - 238)
            if n < 0:
                raise Fault("negative special length at %d" % at)
            text = "xxx %s" % r.take(n).hex()
            if page is None:
                raise Fault("special outside a page at %d" % at)
            page.append(text)
        elif 243 <= c <= 246:
            k = r.s(4) if c == 246 else r.u(c - 242)
            d = fontdef(r)
            if k in fonts:
                raise Fault("font %d defined twice in the body" % k)
            fonts[k] = d
        elif c == 248:
            if page is not None:
                raise Fault("post inside a page")
            frame["post"] = at
            break
        elif c == 255:
            if page is None:
                raise Fault("opcode 255 outside a page")
            page.append("op255 %d" % r.u(1))
        else:
            raise Fault("opcode %d at %d" % (c, at))
    # post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2] fnt_defs post_post q[4] i[1] 223...
    p = r.s(4)
    if p != (bops[-1] if bops else -1):
        raise Fault("post points to %d, last bop is at %s" % (p, bops[-1:] or -1))
    if (r.s(4), r.s(4), r.s(4)) != (frame["num"], frame["den"], frame["mag"]):
        raise Fault("post's num, den, mag differ from pre's")
    r.take(10)
    if r.u(2) != len(pages) % 65536:
        raise Fault("post's page count is not %d" % len(pages))
    postfonts = {}
    while True:
        c = r.u(1)
        if 243 <= c <= 246:
            k = r.s(4) if c == 246 else r.u(c - 242)
            if k in postfonts:
                raise Fault("font %d defined twice in the postamble" % k)
            postfonts[k] = fontdef(r)
        elif c == 138:
            pass
        elif c == 249:
            break
        else:
            raise Fault("opcode %d in the postamble" % c)
    if r.s(4) != frame["post"]:
        raise Fault("post_post does not point to post")
    frame["id"] = r.u(1)
    fill = data[r.i:]
    if len(fill) < 4 or fill.strip(b"\xdf") or len(data) % 4:
        raise Fault("bad fill after post_post (%d bytes)" % len(fill))
    frame["postfonts"] = postfonts
    frame["bodyfonts"] = fonts
    frame["used"] = used
    return pages, frame


def fontdef(r):
    # fnt_def k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
    c, sz, ds = r.u(4), r.s(4), r.s(4)
    a, l = r.u(1), r.u(1)
    return "%08x/%d/%d/%s" % (c, sz, ds, r.take(a + l).decode("latin-1"))


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    try:
        pages, frame = read(data)
        if mode == "pages":
            for page in pages:
                print(" | ".join(page))
        elif mode == "check":
            post, body = frame["postfonts"], frame["bodyfonts"]
            if set(post) != frame["used"]:
                raise Fault("postamble fonts %s, used fonts %s" %
                            (sorted(post), sorted(frame["used"])))
            for k, d in post.items():
                if body.get(k) != d:
                    raise Fault("font %d differs between body and postamble" % k)
            for page in pages:
                print(" | ".join(page))
        else:
            raise SystemExit("unknown mode " + mode)
    except Fault as e:
        print("%s: %s" % (path, e), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
