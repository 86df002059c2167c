#!/usr/bin/env bash
# pagecull on real DVI made outside the project: groff -Tdvi output (man pages, and a
# document with many fonts and sizes and \X specials), with several page lists, from files and
# through pipes. Every output must be read on every page by dvisvgm, pass the frame checks of
# dvilist.py, and list the same commands per page as the input pages it came from (font numbers
# and back-pointers aside).
set -euo pipefail
build=$1 src=$2
pagecull=$build/dvi/pagecull
lister=$src/tests/scripts/dvilist.py
for tool in groff dvisvgm python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$pagecull" ] || { echo "skipped: pagecull is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A document with every text font of groff's DVI device, several sizes, specials and rules.
{
  echo '.ll 6i'
  for i in $(seq 1 12); do
    echo ".bp"
    echo "\\X'pagecull test special $i'"
    for f in R I B BI CW CWI HR HI HB HBI TR TI TB TBI; do
      echo "\\f[$f]\\s[$((8 + i % 6))]Font $f on page $i: the quick brown fox \\(*a\\(*b\\(mu\\fP\\s0"
      echo ".br"
    done
    echo "\\D'l 1i 0'\\X'color push rgb 1 0 0'red\\X'color pop'"
    [ $((i % 3)) -eq 0 ] && echo "\\s[20]\\f[S]\\(is\\(su\\fP\\s0"
  done
} > "$tmp/fonts.tr"
groff -Tdvi "$tmp/fonts.tr" > "$tmp/fonts.dvi" 2>/dev/null
inputs=(fonts)
for page in bash groff_char; do
  man=$(man -w "$page" 2>/dev/null || true)
  [ -n "$man" ] || continue
  groff -man -Tdvi "$man" > "$tmp/$page.dvi" 2>/dev/null
  inputs+=("$page")
done

# The frame check, and dvisvgm must read every page (it follows the back-pointers and checks
# the postamble and the page count). Leaves the page listing in $tmp/out.pages.
accept() {
  local n
  python3 "$lister" check "$1" > "$tmp/out.pages" || fail "frame check of $1"
  n=$(wc -l < "$tmp/out.pages")
  [ "$n" -gt 0 ] || return 0 # dvisvgm refuses a file without pages
  dvisvgm --page=1- --no-fonts --no-specials --stdout "$1" >/dev/null 2>"$tmp/dvisvgm.err" ||
    { cat "$tmp/dvisvgm.err"; fail "dvisvgm rejects $1"; }
  grep -Eq "^$n of $n pages? converted" "$tmp/dvisvgm.err" ||
    { tail -n 2 "$tmp/dvisvgm.err"; fail "dvisvgm did not convert all $n pages of $1"; }
}

for name in "${inputs[@]}"; do
  in=$tmp/$name.dvi
  python3 "$lister" pages "$in" > "$tmp/in.pages"
  total=$(wc -l < "$tmp/in.pages")
  [ "$total" -ge 2 ] || fail "$name.dvi has only $total pages"
  # page list, then the input pages it selects (by position, or by \count0 = page number);
  # a big input takes only the first three.
  lists=$(printf '%s\n' "-  all" "=2-4  range:2-4" "=odd  odd" "2:3  range:2-3" \
    "=even  even" "$total  last" "9999  none")
  [ "$(stat -c %s "$in")" -lt 200000 ] || lists=$(head -n 3 <<<"$lists")
  while read -r list expect; do
    case $expect in
      all) sed -n '1,$p' "$tmp/in.pages" ;;
      none) : ;;
      range:*) r=${expect#range:}; sed -n "${r%-*},${r#*-}p" "$tmp/in.pages" ;;
      odd) sed -n '1~2p' "$tmp/in.pages" ;;
      even) sed -n '2~2p' "$tmp/in.pages" ;;
      last) sed -n '$p' "$tmp/in.pages" ;;
    esac > "$tmp/want.pages"
    "$pagecull" -s "$list" "$in" "$tmp/out.dvi" || fail "$name $list: status $?"
    accept "$tmp/out.dvi"
    cmp -s "$tmp/out.pages" "$tmp/want.pages" ||
      fail "$name $list: copied pages differ from the input's"
    # The same through pipes, progress and summary on standard error.
    cat "$in" | "$pagecull" "$list" 2>"$tmp/err" | cat > "$tmp/pipe.dvi"
    cmp -s "$tmp/pipe.dvi" "$tmp/out.dvi" || fail "$name $list: pipe output differs"
    tail -n 1 "$tmp/err" | grep -Eq "^Wrote [0-9]+ pages?, $(stat -c %s "$tmp/out.dvi") bytes$" ||
      fail "$name $list: summary: $(tail -n 1 "$tmp/err")"
  done <<<"$lists"
  # (=even,1 selects page 1 and the even pages; checked here instead of in the table)
  { sed -n '1p' "$tmp/in.pages"; sed -n '2~2p' "$tmp/in.pages"; } > "$tmp/want.pages"
  "$pagecull" -s =even,1 "$in" "$tmp/out.dvi"
  python3 "$lister" pages "$tmp/out.dvi" | cmp -s - "$tmp/want.pages" || fail "$name =even,1"

  # Copying a full copy again changes at most the order of the postamble's font definitions;
  # a third copy equals the second byte for byte.
  "$pagecull" -s - "$in" "$tmp/c1.dvi"
  "$pagecull" -s - "$tmp/c1.dvi" "$tmp/c2.dvi"
  "$pagecull" -s - "$tmp/c2.dvi" "$tmp/c3.dvi"
  [ "$(stat -c %s "$tmp/c1.dvi")" = "$(stat -c %s "$tmp/c2.dvi")" ] || fail "$name: copy 2 size"
  python3 "$lister" check "$tmp/c2.dvi" | cmp -s - "$tmp/in.pages" || fail "$name: copy 2 pages"
  cmp -s "$tmp/c2.dvi" "$tmp/c3.dvi" || fail "$name: copy 3 differs from copy 2"
  echo "$name.dvi: $total pages, all lists ok"
done
