#!/usr/bin/env bash
# pagecull's page lists against the \count values that a real TeX engine wrote into its bops
# (tests/data/pagecull/counts.dvi, made by make-tex-counts.js beside it): each list must copy
# exactly the pages it names, with their commands unchanged (dvilist.py), into a file that
# dvisvgm reads on every page.
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
pagecull=$build/dvi/pagecull
lister=$src/tests/scripts/dvilist.py
in=$src/tests/data/pagecull/counts.dvi
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
[ -x "$pagecull" ] || { echo "skipped: pagecull is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 "$lister" pages "$in" > "$tmp/in.pages"
# The counts of the 14 pages, in file order (the last two are the LaTeX class's own pages).
cut -d' ' -f2 "$tmp/in.pages" | cut -d. -f1-3 | paste -sd' ' > "$tmp/counts"
[ "$(cat "$tmp/counts")" = "-3.0.0 -2.0.0 -1.0.0 1.0.0 2.1.0 2.2.0 3.0.7 4.0.0 5.5.5 6.0.0 6.1.0 7.-2.0 1.0.0 2.0.0" ] ||
  fail "unexpected counts in the fixture: $(cat "$tmp/counts")"

# page list word(s), then the positions of the pages it selects
while read -r list positions; do
  for p in ${positions//,/ }; do sed -n "${p}p" "$tmp/in.pages"; done > "$tmp/want.pages"
  "$pagecull" -s $list "$in" "$tmp/out.dvi" || fail "$list: status $?"
  python3 "$lister" check "$tmp/out.dvi" > "$tmp/out.pages" || fail "$list: frame check"
  cmp -s "$tmp/out.pages" "$tmp/want.pages" || fail "$list: pages $(cut -d' ' -f2 "$tmp/out.pages" | paste -sd' ')"
  n=$(wc -l < "$tmp/want.pages")
  if [ "$n" -gt 0 ] && command -v dvisvgm >/dev/null; then
    dvisvgm --page=1- --no-fonts --no-specials --stdout "$tmp/out.dvi" >/dev/null 2>"$tmp/err" ||
      { cat "$tmp/err"; fail "$list: dvisvgm rejects the output"; }
    grep -Eq "^$n of $n pages? converted" "$tmp/err" || fail "$list: dvisvgm: $(tail -n 1 "$tmp/err")"
  fi
done <<'LISTS'
_3-_1 1,2,3
_2: 2,3,4,5,6,7,8,9,10,11,12,13,14
:_2 1,2
2.2 6
2 5,6,14
*.1 5,11
.0.7 7
6.0 10
odd.odd 9
even 2,5,6,8,10,11,14
=13- 13,14
=even 2,4,6,8,10,12,14
_1,7 3,12
1-3.0 4,7,13,14
5-3 
1.2.3.4.5.6.7.8.9.10 
*.*.*.*.*.*.*.*.*.0 1,2,3,4,5,6,7,8,9,10,11,12,13,14
LISTS
echo "counts.dvi: all page lists select the pages they name"
