#!/usr/bin/env bash
# The PNG writer's share of dvirender's time: 40 pages of bash(1) (groff -man -Tdvi, letter
# paper, Latin Modern outlines, grey) at 150 dpi drawn as PNG and as PGM (whose writer only
# copies the rows out), best of five runs each; the share is the PNG run's time beyond the PGM
# run's, over the PNG run's. Also the bytes written. Prints the figures; not a test.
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
best = None
for _ in range(5):
    for f in glob.glob(tmp + "/out/*"):
        os.remove(f)
    t = time.perf_counter()
    subprocess.run([prog, "-f", fmt, "-d", "150", "-P", "letter", "-p", "=1-40", "-o",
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
python3 - $png $pgm $pngbytes $pgmbytes <<'PY'
import sys
png, pgm, pb, gb = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print("40 pages of bash(1) at 150 dpi: PNG %.3f s (%d bytes), PGM %.3f s (%d bytes)" % (png, pb, pgm, gb))
print("  the PNG writer's share of the PNG run: %.0f%% (%.2f ms a page)" % (100 * (png - pgm) / png, 1000 * (png - pgm) / 40))
PY
