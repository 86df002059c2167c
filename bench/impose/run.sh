#!/usr/bin/env bash
# Benchmark of pageimpose on the large real DVI file of bench/pagecull/run.sh (made by groff
# -Tdvi the same way, and cached in the same place). Prints, side by side in one run:
#   - pageimpose imposing every page 2-up, file to file, against pagecull copying every page;
#   - pageimpose reversing every page, and making one booklet of them, against the same;
#   - a booklet fitted to letter sheets (-P letter: every page scaled, command by command);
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

. "$src/bench/lib.sh" # the same input as bench/pagecull/run.sh
echo "making the inputs (cached in $cache)..."
make_dvi 340 "$cache/small.dvi"
make_dvi 36000 "$cache/big.dvi"
big=$cache/big.dvi small=$cache/small.dvi


size=$(stat -c %s "$big")
pages=$("$pagecull" - "$big" "$tmp/out.dvi" 2>&1 >/dev/null | sed -n 's/^Wrote \([0-9]*\) pages.*/\1/p')
echo "input: $big, $size bytes, $pages pages"
cat "$big" > /dev/null # warm the page cache

t_cull=$(best "'$pagecull' -s - '$big' '$tmp/cull.dvi'" "$tmp/cull.dvi")
t_2up=$(best "'$impose' -s -n 2 -o '$tmp/2up.dvi' '$big'" "$tmp/2up.dvi")
t_rev=$(best "'$impose' -s -r -o '$tmp/rev.dvi' '$big'" "$tmp/rev.dvi")
t_book=$(best "'$impose' -s -b -o '$tmp/book.dvi' '$big'" "$tmp/book.dvi")
t_fit=$(best "'$impose' -s -b -P letter -o '$tmp/fit.dvi' '$big'" "$tmp/fit.dvi")
t_pipe=$(best "cat '$big' | '$impose' -s -n 2 | cat > '$tmp/2up-pipe.dvi'" "$tmp/2up-pipe.dvi")
cmp -s "$tmp/2up.dvi" "$tmp/2up-pipe.dvi" || { echo "pipe and file outputs differ"; exit 1; }

printf '%-52s %8.3f s\n' "pagecull -s - FILE OUT (every page)" "$t_cull"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -n 2 -o OUT FILE (every page 2-up)" "$t_2up" "$(ratio "$t_2up" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -r -o OUT FILE (reversed)" "$t_rev" "$(ratio "$t_rev" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -b -o OUT FILE (one booklet)" "$t_book" "$(ratio "$t_book" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "pageimpose -s -b -P letter -o OUT FILE (scaled)" "$t_fit" "$(ratio "$t_fit" "$t_cull")"
printf '%-52s %8.3f s  ratio %s\n' "cat FILE | pageimpose -s -n 2 | cat > OUT" "$t_pipe" "$(ratio "$t_pipe" "$t_cull")"
printf '%-52s %8s KiB (%s bytes input)\n' "peak RSS, pageimpose -n 2, 1 MB input" \
  "$(peak "$impose" -s -n 2 -o "$tmp/s.dvi" "$small")" "$(stat -c %s "$small")"
printf '%-52s %8s KiB (%s bytes input)\n' "peak RSS, pageimpose -n 2, 100 MB input" \
  "$(peak "$impose" -s -n 2 -o "$tmp/b.dvi" "$big")" "$size"
printf '%-52s %8s KiB\n' "peak RSS, pagecull, 100 MB input (for comparison)" \
  "$(peak "$pagecull" -s - "$big" "$tmp/c.dvi")"
