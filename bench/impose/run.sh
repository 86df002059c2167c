#!/usr/bin/env bash
# Benchmark of pageimpose on the large real DVI file of bench/pagecull/run.sh (made by groff
# -Tdvi the same way, and cached in the same place). Prints, side by side in one run:
#   - pageimpose imposing every page 2-up, file to file, against pagecull copying every page;
#   - pageimpose reversing every page, and making one booklet of them, against the same;
#   - peak resident memory of pageimpose -n 2 for a 1 MB and a 100 MB input.
# Usage: bench/impose/run.sh [BUILD_DIR]   (default: build; both tools must be built there)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
pagecull=$build/dvi/pagecull impose=$build/dvi/pageimpose
for t in "$pagecull" "$impose"; do
  [ -x "$t" ] || { echo "build $(basename "$t") first (cmake --build $build)"; exit 1; }
done
command -v groff >/dev/null || { echo "groff is needed to make the input"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time, Debian package time) is needed for the memory figures"; exit 1; }
cache=$build/bench-pagecull
mkdir -p "$cache"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# The input of bench/pagecull/run.sh: numbered sections of text in six fonts, a special in each.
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
echo "making the inputs (cached in $cache)..."
make_dvi 340 "$cache/small.dvi"
make_dvi 36000 "$cache/big.dvi"
big=$cache/big.dvi small=$cache/small.dvi

# Best wall time of 5 runs of a shell command, in seconds.
best() {
  python3 - "$1" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(["bash", "-c", sys.argv[1]], check=True)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.4f" % best)
PY
}
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

size=$(stat -c %s "$big")
pages=$("$pagecull" - "$big" "$tmp/out.dvi" 2>&1 >/dev/null | sed -n 's/^Wrote \([0-9]*\) pages.*/\1/p')
echo "input: $big, $size bytes, $pages pages"
cat "$big" > /dev/null # warm the page cache

t_cull=$(best "'$pagecull' -s - '$big' '$tmp/cull.dvi'")
t_2up=$(best "'$impose' -s -n 2 -o '$tmp/2up.dvi' '$big'")
t_rev=$(best "'$impose' -s -r -o '$tmp/rev.dvi' '$big'")
t_book=$(best "'$impose' -s -b -o '$tmp/book.dvi' '$big'")
t_pipe=$(best "cat '$big' | '$impose' -s -n 2 | cat > '$tmp/2up-pipe.dvi'")
cmp -s "$tmp/2up.dvi" "$tmp/2up-pipe.dvi" || { echo "pipe and file outputs differ"; exit 1; }

printf '%-52s %8.3f s\n' "pagecull -s - FILE OUT (every page)" "$t_cull"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -n 2 -o OUT FILE (every page 2-up)" "$t_2up" "$(ratio "$t_2up" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -r -o OUT FILE (reversed)" "$t_rev" "$(ratio "$t_rev" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -b -o OUT FILE (one booklet)" "$t_book" "$(ratio "$t_book" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "cat FILE | pageimpose -s -n 2 | cat > OUT" "$t_pipe" "$(ratio "$t_pipe" "$t_cull")"
printf '%-52s %8s KiB (%s bytes input)\n' "peak RSS, pageimpose -n 2, 1 MB input" \
  "$(peak "$impose" -s -n 2 -o "$tmp/s.dvi" "$small")" "$(stat -c %s "$small")"
printf '%-52s %8s KiB (%s bytes input)\n' "peak RSS, pageimpose -n 2, 100 MB input" \
  "$(peak "$impose" -s -n 2 -o "$tmp/b.dvi" "$big")" "$size"
printf '%-52s %8s KiB\n' "peak RSS, pagecull, 100 MB input (for comparison)" \
  "$(peak "$pagecull" -s - "$big" "$tmp/c.dvi")"
