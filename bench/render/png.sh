#!/usr/bin/env bash
# The PNG writer's share of dvirender's time on one thread (-j 1), with the deflate it was built
# with (ISA-L's or zlib's): 40 pages of bash(1) (groff -man -Tdvi, letter paper, Latin Modern
# outlines, grey) at 150 dpi drawn as PNG, as PGM (whose writer only copies the rows out, eight
# or nine times the PNG's bytes) and as PBM drawn alike (-a 8: the same page, its rows made and
# thresholded, an eighth of the PGM's bytes), best of five runs each; the share is the PNG run's
# time beyond the PGM run's, over the PNG run's, and the same beyond the PBM run's (which leaves
# the packing alone). Also the bytes written. Prints the figures; not a test.
#     bench/render/png.sh [BUILD_DIR]      (default: build)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build}
[ -f /usr/share/man/man1/bash.1.gz ] || { echo "bash(1) is not installed"; exit 1; }
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
unset TEXFONTDESC
zcat /usr/share/man/man1/bash.1.gz | groff -man -Tdvi > $T/bash.dvi 2> /dev/null
mkdir $T/out
best() { # FORMAT: best wall time of five runs
  python3 - "$BUILD/dvi/dvirender" "$1" "$T" <<'PY'
import glob, os, subprocess, sys, time
prog, fmt, tmp = sys.argv[1:]
fmt, *more = fmt.split()
best = None
for _ in range(5):
    for f in glob.glob(tmp + "/out/*"):
        os.remove(f)
    t = time.perf_counter()
    subprocess.run([prog, "-s", "-j", "1", "-f", fmt, *more, "-d", "150", "-P", "letter", "-p", "=1-40", "-o",
                    tmp + "/out", tmp + "/bash.dvi"], check=True, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
}
png=$(best png)
pngbytes=$(cat $T/out/* | wc -c)
pgm=$(best pgm)
pgmbytes=$(cat $T/out/* | wc -c)
pbm=$(best "pbm -a 8")
pbmbytes=$(cat $T/out/* | wc -c)
python3 - $png $pgm $pbm $pngbytes $pgmbytes $pbmbytes <<'PY'
import sys
png, pgm, pbm = map(float, sys.argv[1:4])
pb, gb, bb = map(int, sys.argv[4:7])
print("40 pages of bash(1) at 150 dpi: PNG %.3f s (%d bytes), PGM %.3f s (%d bytes), "
      "PBM -a 8 %.3f s (%d bytes)" % (png, pb, pgm, gb, pbm, bb))
for name, t in (("PGM", pgm), ("PBM", pbm)):
    print("  the PNG writer's share of the PNG run, beyond the %s run's: %.0f%% (%.2f ms a page)"
          % (name, 100 * (png - t) / png, 1000 * (png - t) / 40))
PY
