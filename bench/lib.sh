# What the pagecull and pageimpose benchmarks share; sourced by bench/*/run.sh, which set tmp
# (a scratch directory) first.

# The long document of the benchmarks: numbered sections of text in six fonts, with a special in each.
make_dvi() { # sections output
  [ -s "$2" ] && return
  python3 - "$1" > "$tmp/doc.tr" <<'PY'
import random, sys
random.seed(1)
words = ("the quick brown fox jumps over the lazy dog pack my box with five dozen liquor "
         "jugs sphinx of black quartz judge my vow").split()
print(".ll 6.5i")
for i in range(int(sys.argv[1])):
    print(".sp\n\\f[B]Section %d\\fP\n.br" % i)
    for f in ("R", "I", "B", "BI", "CW", "HR"):
        print("\\f[%s]%s\\fP" % (f, " ".join(random.choice(words) for _ in range(60))))
    print("\\X'bench special %d'" % i)
PY
  groff -Tdvi "$tmp/doc.tr" > "$2.part" && mv "$2.part" "$2"
}

# Best wall time of 5 runs of a shell command, in seconds. Each run writes its output afresh:
# the file named by the optional second argument is removed before each run, outside the time,
# so that no run pays for truncating the last one's 100 MB (which the file system may still be
# writing back) and the runs compared all start alike.
best() {
  python3 - "$1" "${2:-}" <<'PY'
import os, subprocess, sys, time
best = None
for _ in range(5):
    if sys.argv[2]:
        try:
            os.remove(sys.argv[2])
        except FileNotFoundError:
            pass
    t = time.perf_counter()
    subprocess.run(["bash", "-c", sys.argv[1]], check=True)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
}
# Peak resident set size of one run, in KiB (GNU time's %M).
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
