#!/usr/bin/env bash
# Installs the project into a scratch prefix and builds a small driver outside the tree against
# the installed library: with -I/-l, with pkg-config (the shared library), with
# pkg-config --static (the archive, into a static program), and with CMake's find_package (both
# targets). Every program runs with an empty environment: the shared library is found through
# the RPATH alone. Catches headers that are not installed, that include something missing, or
# that the umbrella header leaves out, a library that is not the one asked for, and an installed
# program that does not find its library.
# Then builds the example programs from their installed copy under share/doc and checks
# dvibbox's boxes against the ink of the images dvirender draws of real pages (groff -Tdvi
# output, a real TeX engine's file).
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
if grep -q "^DVI_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build cannot be linked by an uninstrumented driver"; exit 77
fi
[ -x "$build/dvi/pagecull" ] || { echo "skipped: pagecull is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1); libdir=${libdir%/}
inc=$tmp/prefix/include/dvisupport
test -f "$inc/dvisupport.h"
# The umbrella header names every installed header of the core library; outlinefont.h belongs to
# the optional FreeType component.
for h in "$inc"/*.h; do
  b=${h##*/}
  case $b in dvisupport.h|outlinefont.h) continue ;; esac
  grep -q "^#include \"$b\"" "$inc/dvisupport.h" || { echo "dvisupport.h does not include $b"; exit 1; }
done
# The shared library under its soname, beside the archive.
so=$(readelf -d "$libdir/libdvisupport.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$so" = "libdvisupport.so.$(sed -n 's/^#define DVISUPPORT_VERSION_MAJOR //p' "$inc/version.h")" ] ||
  { echo "soname of libdvisupport.so: '$so'"; exit 1; }
test -f "$libdir/$so" && test -f "$libdir/libdvisupport.a"
for p in pagecull pageimpose dvirender dviinfo dvibbox; do
  test -x "$tmp/prefix/bin/$p" || { echo "$p not installed"; exit 1; }
done
for m in man1/pagecull.1 man1/pageimpose.1 man1/dvirender.1 man3/dvisupport.3 man3/dvisupport-fonts.3; do
  test -f "$tmp/prefix/share/man/$m" || { echo "man page $m not installed"; exit 1; }
done

# The installed programs run from the prefix with nothing in the environment.
env -i "$tmp/prefix/bin/pagecull" -s 1-2 "$src/tests/data/sample.dvi" "$tmp/two.dvi"
[ "$(env -i "$tmp/prefix/bin/dviinfo" "$tmp/two.dvi" | grep -c '^page')" -ge 1 ] ||
  { echo "installed dviinfo did not list the pages of pagecull's output"; exit 1; }
env -i "$tmp/prefix/bin/pagecull" --version | grep -q "$(sed -n 's/^#define DVISUPPORT_VERSION "\(.*\)"/\1/p' "$inc/version.h")"
for p in pageimpose dvirender dviinfo dvibbox; do
  readelf -d "$tmp/prefix/bin/$p" | grep -q "NEEDED.*\[$so\]" ||
    { echo "installed $p is not linked with $so"; exit 1; }
done
env -i "$tmp/prefix/bin/pageimpose" -s -r -o "$tmp/rev.dvi" "$tmp/two.dvi"

cat > "$tmp/driver.cpp" <<'CPP'
#include <dvisupport/dvisupport.h>
#include <cstdio>
#include <cstring>
int main(int argc, char **argv)
{
	ProgramName = argv[0];
	Conversion c;
	ComputeConversion(&c, 300, 1000, 25400000, 473628672, 1000);
	int16_t flags = LK_CREATE;
	SearchTable *t = NewSearchTable(8);
	void *rec = LookupKey(t, 42, &flags);
	double pt = 0;
	SearchTable *stash = NewFontStash();
	std::printf("%d %d %.0f %s\n", rec != nullptr, (flags & LK_NEW) != 0, c.cv_dpi, DVISupportVersion());
	if (argc > 1 && std::strcmp(argv[1], "fontdesc") == 0) {
		// With no TEXFONTDESC and no /tex/fontdesc: the configuration installed with the library.
		InitFonts(nullptr);
		std::printf("%s\n", InstalledFontDesc());
	}
	return DVI_DT(255) == OC_OP255 && ParseLength("1in", &pt) == 0 && pt > 72 && stash &&
		SpanFits(4, 2, 2) && !SpanFits(4, 3, 2) && std::strcmp(DVISupportVersion(), DVISUPPORT_VERSION) == 0 ? 0 : 1;
}
CPP
want="1 1 300 $(sed -n 's/^#define DVISUPPORT_VERSION "\(.*\)"/\1/p' "$inc/version.h")"
# run NAME KIND: runs the driver with an empty environment; KIND shared or static says which
# library it must have been linked with.
run() {
  local exe=$1 kind=$2 out
  if [ "$kind" = shared ]; then
    readelf -d "$exe" | grep -q "NEEDED.*\[$so\]" || { echo "$exe is not linked with $so"; exit 1; }
  elif readelf -d "$exe" | grep -q "NEEDED.*libdvisupport"; then
    echo "$exe is linked with the shared library, not the archive"; exit 1
  fi
  out=$(env -i "$exe")
  [ "$out" = "$want" ] || { echo "$exe printed '$out', not '$want'"; exit 1; }
}
c++ -std=c++20 -I "$tmp/prefix/include" "$tmp/driver.cpp" -L "$libdir" -ldvisupport \
  -Wl,-rpath,"$libdir" -o "$tmp/d1"
run "$tmp/d1" shared

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  [ "$(pkg-config --modversion dvisupport)" = "${want##* }" ]
  # Plain: the shared library (a prefix outside the system's directories needs the RPATH).
  # shellcheck disable=SC2046
  c++ -std=c++20 "$tmp/driver.cpp" $(pkg-config --cflags --libs dvisupport) \
    -Wl,-rpath,"$(pkg-config --variable=libdir dvisupport)" -o "$tmp/d2"
  run "$tmp/d2" shared
  # --static: the archive and what it needs, into a program that needs no library at all.
  # shellcheck disable=SC2046
  c++ -std=c++20 -static "$tmp/driver.cpp" $(pkg-config --cflags --libs --static dvisupport) -o "$tmp/d3"
  run "$tmp/d3" static
  # The installed configuration: named by the .pc file, found by the library beside itself.
  fontdesc=$(pkg-config --variable=fontdesc dvisupport)
  [ "$(cd "$(dirname "$fontdesc")" && pwd)/fontdesc" = "$tmp/prefix/share/dvisupport/fontdesc" ] ||
    { echo "dvisupport.pc: fontdesc=$fontdesc"; exit 1; }
  if [ ! -e /tex/fontdesc ]; then
    err=$(env -i "$tmp/d2" fontdesc 2>&1 >"$tmp/fd.out") ||
      { echo "InitFonts(nullptr) with no configuration named: $err"; exit 1; }
    [ -z "$err" ] || { echo "InitFonts(nullptr) on the installed configuration said: $err"; exit 1; }
    [ "$(tail -n1 "$tmp/fd.out")" = "$tmp/prefix/share/dvisupport/fontdesc" ] ||
      { echo "InstalledFontDesc() is $(tail -n1 "$tmp/fd.out")"; exit 1; }
  fi
fi

mkdir -p "$tmp/cm"
cat > "$tmp/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(driver CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(dvisupport 1 REQUIRED)
if(NOT EXISTS "${dvisupport_FONTDESC}")
  message(FATAL_ERROR "dvisupport_FONTDESC: ${dvisupport_FONTDESC}")
endif()
add_executable(driver ../driver.cpp)
target_link_libraries(driver PRIVATE dvisupport::dvisupport)
add_executable(driver_static ../driver.cpp)
target_link_libraries(driver_static PRIVATE dvisupport::dvisupport_static)
CM
cmake -S "$tmp/cm" -B "$tmp/cm/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm/build" >/dev/null
run "$tmp/cm/build/driver" shared
run "$tmp/cm/build/driver_static" static

# The example programs, from their installed sources, with CMake and with pkg-config.
ex=$tmp/prefix/share/doc/dvisupport/examples
test -f "$ex/dvibbox.cpp" && test -f "$ex/dviinfo.cpp" && test -f "$ex/CMakeLists.txt" ||
  { echo "the examples' sources are not installed under share/doc/dvisupport/examples"; exit 1; }
cmake -S "$ex" -B "$tmp/ex" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/ex" >/dev/null
if command -v pkg-config >/dev/null; then
  # shellcheck disable=SC2046
  c++ -std=c++20 "$ex/dviinfo.cpp" $(pkg-config --cflags --libs dvisupport) \
    -Wl,-rpath,"$libdir" -o "$tmp/dviinfo"
  cmp -s <(env -i "$tmp/dviinfo" "$tmp/two.dvi") <(env -i "$tmp/ex/dviinfo" "$tmp/two.dvi") ||
    { echo "dviinfo built by pkg-config and by CMake differ"; exit 1; }
fi

# dvibbox, a whole driver built from the installed copy: its boxes must be the ink of dvirender's
# images.
if command -v groff >/dev/null && command -v python3 >/dev/null; then
  fonts=$src/tests/data/render/fonts
  printf 'font pk * 0 %s/%%f.%%dpk\nfont box * 0 %s/%%f.tfm\n' "$fonts" "$fonts" > "$tmp/fontdesc"
  groff -Tdvi "$src/tests/data/render/groff-page.tr" > "$tmp/groff.dvi"
  for dvi in "$tmp/groff.dvi" "$src/tests/data/pagecull/counts.dvi"; do
    rm -rf "$tmp/img"; mkdir "$tmp/img"
    env -i "$tmp/prefix/bin/dvirender" -f pbm -d 150 -c "$tmp/fontdesc" -o "$tmp/img" "$dvi" 2>/dev/null
    env -i TEXFONTDESC="$tmp/fontdesc" "$tmp/ex/dvibbox" -d 150 "$dvi" 2>/dev/null > "$tmp/boxes"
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
