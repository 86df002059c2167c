#!/usr/bin/env bash
# Benchmark of pagecull on a large real DVI file made by groff -Tdvi (cached in the build
# directory). Prints, in one run:
#   - selecting all pages, file to file, against the pipe copy `cat FILE | cat > OUT`
#     (and pagecull in a pipe, `cat FILE | pagecull - | cat > OUT`, for comparison);
#   - selecting no page against `cat FILE > /dev/null`;
#   - peak resident memory of pagecull for a 1 MB and a 100 MB input;
#   - instructions per input byte of selecting all pages, under callgrind (where valgrind is
#     installed), on a 10 MB input, less those of a run on a tiny file (start-up);
#   - page lists that scale: 10,000 lists (=1 =3 ... and 1 3 ... as \count lists) over a
#     70,000-page file, against the one list =1:19999 (twice the pages, one list).
# Usage: bench/pagecull/run.sh [BUILD_DIR]   (default: build; the tool must be built there)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
pagecull=$build/dvi/pagecull
[ -x "$pagecull" ] || { echo "build pagecull first (cmake --build $build)"; exit 1; }
command -v groff >/dev/null || { echo "groff is needed to make the input"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time, Debian package time) is needed for the memory figures"; exit 1; }
cache=$build/bench-pagecull
mkdir -p "$cache"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

. "$src/bench/lib.sh"
echo "making the inputs (cached in $cache)..."
make_dvi 340 "$cache/small.dvi"
make_dvi 36000 "$cache/big.dvi"
make_dvi 3400 "$cache/ten.dvi"
big=$cache/big.dvi small=$cache/small.dvi ten=$cache/ten.dvi
# 70,000 pages, each a bop with \count0 = its number, one character and eop.
if [ ! -s "$cache/pages70k.dvi" ]; then
  python3 - "$cache/pages70k.dvi" <<'PY'
import struct, sys
n = 70000
out = bytearray(b"\xf7\x02" + struct.pack(">iii", 25400000, 473628672, 1000) + b"\x00")
prev = -1
for i in range(1, n + 1):
    bop = len(out)
    out += b"\x8b" + struct.pack(">10i", i, *[0] * 9) + struct.pack(">i", prev)
    if i == 1:
        out += b"\xf3\x00" + struct.pack(">iii", 0, 655360, 655360) + b"\x00\x05cmr10"
    out += b"\xab\x41\x8c"
    prev = bop
post = len(out)
out += b"\xf8" + struct.pack(">iiiiiiHH", prev, 25400000, 473628672, 1000, 0, 0, 1, n & 0xFFFF)
out += b"\xf3\x00" + struct.pack(">iii", 0, 655360, 655360) + b"\x00\x05cmr10"
out += b"\xf9" + struct.pack(">i", post) + b"\x02" + b"\xdf" * 4
while len(out) % 4:
    out += b"\xdf"
open(sys.argv[1] + ".part", "wb").write(out)
PY
  mv "$cache/pages70k.dvi.part" "$cache/pages70k.dvi"
fi
pages70k=$cache/pages70k.dvi


size=$(stat -c %s "$big")
pages=$("$pagecull" - "$big" "$tmp/out.dvi" 2>&1 >/dev/null | sed -n 's/^Wrote \([0-9]*\) pages.*/\1/p')
echo "input: $big, $size bytes, $pages pages"
cat "$big" > /dev/null # warm the page cache

t_copy=$(best "cat '$big' | cat > '$tmp/cat.out'" "$tmp/cat.out")
t_all=$(best "'$pagecull' -s - '$big' '$tmp/out.dvi'" "$tmp/out.dvi")
t_allpipe=$(best "cat '$big' | '$pagecull' -s - | cat > '$tmp/out2.dvi'" "$tmp/out2.dvi")
t_cat=$(best "cat '$big' > /dev/null")
t_none=$(best "'$pagecull' -s =0 '$big' '$tmp/none.dvi'" "$tmp/none.dvi")
cmp -s "$tmp/out.dvi" "$tmp/out2.dvi" || { echo "pipe and file outputs differ"; exit 1; }

printf '%-48s %8.3f s\n' "cat FILE | cat > OUT" "$t_copy"
printf '%-48s %8.3f s  ratio %s\n' "pagecull -s - FILE OUT (all pages)" "$t_all" "$(ratio "$t_all" "$t_copy")"
printf '%-48s %8.3f s  ratio %s\n' "cat FILE | pagecull -s - | cat > OUT" "$t_allpipe" "$(ratio "$t_allpipe" "$t_copy")"
printf '%-48s %8.3f s\n' "cat FILE > /dev/null" "$t_cat"
printf '%-48s %8.3f s  ratio %s\n' "pagecull -s =0 FILE OUT (no page)" "$t_none" "$(ratio "$t_none" "$t_cat")"
printf '%-48s %8s KiB (%s bytes input)\n' "peak RSS, all pages, 1 MB input" \
  "$(peak "$pagecull" -s - "$small" "$tmp/s.dvi")" "$(stat -c %s "$small")"
printf '%-48s %8s KiB (%s bytes input)\n' "peak RSS, all pages, 100 MB input" \
  "$(peak "$pagecull" -s - "$big" "$tmp/b.dvi")" "$size"
printf '%-48s %8s KiB\n' "peak RSS, all pages with progress, 100 MB input" \
  "$(peak "$pagecull" - "$big" "$tmp/b.dvi")"

if command -v valgrind >/dev/null; then
  irefs() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*refs: *//p' | tr -d ,; }
  i_ten=$(irefs "$pagecull" -s - "$ten" "$tmp/t.dvi")
  i_tiny=$(irefs "$pagecull" -s - "$src/tests/data/sample.dvi" "$tmp/t.dvi")
  per=$(python3 -c "import sys; a,b,n,m=map(int,sys.argv[1:]); print('%.2f' % ((a-b)/(n-m)))" \
    "$i_ten" "$i_tiny" "$(stat -c %s "$ten")" "$(stat -c %s "$src/tests/data/sample.dvi")")
  printf '%-48s %8s instructions per input byte (callgrind)\n' "pagecull -s - FILE OUT (all pages, 10 MB)" "$per"
else
  echo "instructions per byte: skipped, valgrind is not installed"
fi

# Page lists: 10,000 words over 70,000 pages, every second page from 1 to 19,999.
abs_words=$(seq 1 2 19999 | sed 's/^/=/' | tr '\n' ' ')
count_words=$(seq 1 2 19999 | tr '\n' ' ')
t_one=$(best "'$pagecull' -s =1:19999 '$pages70k' '$tmp/l.dvi'")
t_abs=$(best "'$pagecull' -s $abs_words '$pages70k' '$tmp/l.dvi'")
t_cnt=$(best "'$pagecull' -s $count_words '$pages70k' '$tmp/l2.dvi'")
cmp -s "$tmp/l.dvi" "$tmp/l2.dvi" || { echo "absolute and \\count lists selected different pages"; exit 1; }
printf '%-48s %8.3f s\n' "one list =1:19999, 70,000 pages" "$t_one"
printf '%-48s %8.3f s  ratio %s\n' "10,000 lists =1 =3 ... =19999, 70,000 pages" "$t_abs" "$(ratio "$t_abs" "$t_one")"
printf '%-48s %8.3f s  ratio %s\n' "10,000 lists 1 3 ... 19999 (\\count0), 70,000 pages" "$t_cnt" "$(ratio "$t_cnt" "$t_one")"
