#!/usr/bin/env bash
# The library's manual and its headers say the same: every function, variable, record, type and
# macro that an installed header declares is named in an installed section 3 page (the missing
# ones are listed), and the pages in doc/man3 are what tools/make-man3 makes of the headers.
# Every man page of the project, sections 1 and 3, renders without a warning
# (groff -ww -z -man, what man -l runs).
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
man3=$tmp/prefix/share/man/man3
ls "$man3"/dvisupport*.3 >/dev/null 2>&1 || { echo "no section 3 pages installed"; exit 1; }

python3 "$src/tools/make-man3" --check

# The pages' words, their font changes and escapes taken out.
sed -e 's/\\f[BIRP]//g; s/\\f(CW//g; s/\\e/\\/g; s/\\-/-/g; s/\\&//g' "$man3"/*.3 |
  grep -o '[A-Za-z_][A-Za-z0-9_]*' | sort -u > "$tmp/words"
python3 "$src/tools/make-man3" --list --headers "$tmp/prefix/include/dvisupport" |
  awk '$1 != "constant" { print $2 " " $3 }' | sort -u > "$tmp/names"
missing=$(while read -r name header; do
  grep -qxF "$name" "$tmp/words" || echo "  $name ($header)"
done < "$tmp/names")
if [ -n "$missing" ]; then
  echo "named in no installed man 3 page:"; echo "$missing"; exit 1
fi

if command -v groff >/dev/null; then
  bad=0
  for page in "$src"/doc/*.1 "$man3"/*.3; do
    out=$(groff -ww -z -man "$page" 2>&1)
    [ -z "$out" ] || { echo "${page##*/}:"; echo "$out"; bad=1; }
  done
  [ $bad = 0 ] || exit 1
else
  echo "note: groff is not installed, the pages were not rendered"
fi
echo "$(wc -l < "$tmp/names") names of the installed headers, each in a man 3 page"
