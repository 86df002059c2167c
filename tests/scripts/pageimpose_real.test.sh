#!/usr/bin/env bash
# pageimpose on real DVI files: a groff document (tests/data/impose/make-groff-doc.py, made now
# with groff -Tdvi) and two files of a real TeX engine (tests/data/pagecull/counts.dvi, 14 pages
# of LaTeX; tests/data/render/tex.dvi). Every output, reversed, 2-up, 4-up, booklets and the
# TeX files joined, must pass the independent lister's frame check with as many sheets as the
# layout gives, and dvisvgm must read every sheet of it.
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
impose=$build/dvi/pageimpose
lister=$src/tests/scripts/dvilist.py
for tool in groff python3 dvisvgm; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$impose" ] || { echo "skipped: pageimpose is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
python3 "$src/tests/data/impose/make-groff-doc.py" | groff -Tdvi > "$tmp/groff.dvi"
tex1=$src/tests/data/pagecull/counts.dvi tex2=$src/tests/data/render/tex.dvi

pages() { python3 "$lister" pages "$1" | wc -l; }
runs=0
# name, expected sheets (an expression of n, the pages in), inputs..., then the options
while read -r name sheets inputs opts; do
  opts=${opts//,/ }
  files=()
  for f in ${inputs//,/ }; do
    case $f in groff) files+=("$tmp/groff.dvi") ;; tex1) files+=("$tex1") ;; tex2) files+=("$tex2") ;; esac
  done
  n=0
  for f in "${files[@]}"; do n=$((n + $(pages "$f"))); done
  want=$((sheets))
  # shellcheck disable=SC2086
  "$impose" -s $opts -o "$tmp/out.dvi" "${files[@]}" || fail "$name: status $?"
  python3 "$lister" check "$tmp/out.dvi" > "$tmp/out.pages" || fail "$name: frame check"
  got=$(wc -l < "$tmp/out.pages")
  [ "$got" -eq "$want" ] || fail "$name: $got sheets, not $want"
  dvisvgm --page=1- --no-fonts --no-specials --stdout "$tmp/out.dvi" > /dev/null 2> "$tmp/err" ||
    { cat "$tmp/err"; fail "$name: dvisvgm rejects the output"; }
  grep -Eq "^$want of $want pages? converted" "$tmp/err" || fail "$name: dvisvgm: $(tail -n 1 "$tmp/err")"
  runs=$((runs + 1))
done <<'RUNS'
groff-reverse n groff -r
groff-2up (n+1)/2 groff -n,2
groff-4up (n+3)/4 groff -n,4
groff-booklet (n+3)/4*2 groff -b
groff-booklet8 (n+7)/8*4 groff -b,8
tex-reverse n tex1 -r
tex-2up (n+1)/2 tex1 -n,2
tex-6up (n+5)/6 tex1 -n,6
tex-booklet (n+3)/4*2 tex1 -b
tex-booklet16 (n+15)/16*8 tex1 -b,16
tex-joined n tex1,tex2 -s
tex-joined-booklet (n+3)/4*2 tex1,tex2 -b,-r
RUNS
echo "$runs real-file outputs checked by the lister and read by dvisvgm on every sheet"
