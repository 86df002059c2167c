#!/usr/bin/env bash
# Installs the project into a scratch prefix and builds a small driver outside the tree against
# the installed library three ways: the umbrella header with -I/-l, pkg-config, and CMake's
# find_package. Catches headers that are not installed, that include something missing, or that
# the umbrella header leaves out.
# Then builds examples/dvibbox.cpp the same way and checks its boxes against the ink of the
# images dvirender draws of real pages (groff -Tdvi output, a real TeX engine's file).
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
if grep -q "^DVI_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build cannot be linked by an uninstrumented driver"; exit 77
fi
[ -x "$build/dvi/pagecull" ] || { echo "skipped: pagecull is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1)
test -f "$tmp/prefix/include/dvisupport/dvisupport.h"
# The umbrella header names every installed header of the core library; outlinefont.h belongs to
# the optional FreeType component.
for h in "$tmp"/prefix/include/dvisupport/*.h; do
  b=${h##*/}
  case $b in dvisupport.h|outlinefont.h) continue ;; esac
  grep -q "^#include \"$b\"" "$tmp/prefix/include/dvisupport/dvisupport.h" ||
    { echo "dvisupport.h does not include $b"; exit 1; }
done
test -x "$tmp/prefix/bin/pagecull" || { echo "pagecull not installed"; exit 1; }
test -f "$tmp/prefix/share/man/man1/pagecull.1" || { echo "man page not installed"; exit 1; }

cat > "$tmp/driver.cpp" <<'CPP'
#include <dvisupport/dvisupport.h>
#include <cstdio>
int main(int, char **argv)
{
	ProgramName = argv[0];
	Conversion c;
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 1000);
	int16_t flags = LK_CREATE;
	SearchTable *t = NewSearchTable(8);
	void *rec = LookupKey(t, 42, &flags);
	double pt = 0;
	SearchTable *stash = NewFontStash();
	std::printf("%d %d %.0f\n", rec != nullptr, (flags & LK_NEW) != 0, c.cv_dpi);
	return DVI_DT(255) == OC_OP255 && ParseLength("1in", &pt) == 0 && pt > 72 && stash &&
		SpanFits(4, 2, 2) && !SpanFits(4, 3, 2) ? 0 : 1;
}
CPP
c++ -std=c++20 -I "$tmp/prefix/include" "$tmp/driver.cpp" -L "$libdir" -ldvisupport -lm -o "$tmp/d1"
"$tmp/d1"

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  # shellcheck disable=SC2046
  c++ -std=c++20 "$tmp/driver.cpp" $(pkg-config --cflags --libs dvisupport) -o "$tmp/d2"
  "$tmp/d2"
fi

mkdir -p "$tmp/cm"
cat > "$tmp/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(driver CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(dvisupport REQUIRED)
add_executable(driver ../driver.cpp)
target_link_libraries(driver PRIVATE dvisupport::dvisupport)
CM
cmake -S "$tmp/cm" -B "$tmp/cm/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm/build" >/dev/null
"$tmp/cm/build/driver"

# dvibbox, a whole driver, outside the tree: its boxes must be the ink of dvirender's images.
c++ -std=c++20 -I "$tmp/prefix/include" "$src/examples/dvibbox.cpp" -L "$libdir" -ldvisupport -lm \
  -o "$tmp/dvibbox"
if command -v groff >/dev/null && command -v python3 >/dev/null; then
  fonts=$src/tests/data/render/fonts
  printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$fonts" "$fonts" > "$tmp/fontdesc"
  groff -Tdvi "$src/tests/data/render/groff-page.tr" > "$tmp/groff.dvi"
  for dvi in "$tmp/groff.dvi" "$src/tests/data/pagecull/counts.dvi"; do
    rm -rf "$tmp/img"; mkdir "$tmp/img"
    "$build/dvi/dvirender" -f pbm -d 150 -c "$tmp/fontdesc" -o "$tmp/img" "$dvi" 2>/dev/null
    TEXFONTDESC=$tmp/fontdesc "$tmp/dvibbox" -d 150 "$dvi" 2>/dev/null > "$tmp/boxes"
    python3 - "$tmp/img" > "$tmp/ink" <<'PY'
import os, sys
d = sys.argv[1]
for name in sorted(os.listdir(d)):
    data = open(os.path.join(d, name), 'rb').read()
    magic, size, bits = data.split(b'\n', 2)
    w, h = map(int, size.split())
    rb = (w + 7) // 8
    xs, ys = [], []
    for y in range(h):
        row = bits[y * rb:(y + 1) * rb]
        if any(row):
            ys.append(y)
            xs += [x for x in range(w) if row[x >> 3] & (0x80 >> (x & 7))]
    page = int(name[5:-4])
    print(f"page {page}: {min(xs)} {min(ys)} {max(xs)} {max(ys)}" if xs else f"page {page}: no ink")
PY
    [ -s "$tmp/ink" ] || { echo "no images of $dvi"; exit 1; }
    if ! cmp -s "$tmp/boxes" "$tmp/ink"; then
      echo "dvibbox on $dvi:"; cat "$tmp/boxes"; echo "ink of dvirender's images:"; cat "$tmp/ink"; exit 1
    fi
  done
  echo "dvibbox boxes equal the ink of dvirender's images"
else
  echo "note: groff or python3 missing, dvibbox built but not compared"
fi
echo "installed library usable from outside the tree"
