#!/usr/bin/env bash
# The outline font component as another project uses it once installed: its header and its
# shared library (libdvisupport_outline.so.MAJOR, beside the archive), pkg-config's
# dvisupport-outline plain (shared) and --static (the archives, FreeType and what it needs),
# CMake's find_package(dvisupport COMPONENTS outline) with both targets, each program run with an
# empty environment; and the default font configuration under share/, which the installed
# dvirender finds beside its bin/.
set -euo pipefail
build=$1
if grep -q "^DVI_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build cannot be linked by an uninstrumented driver"; exit 77
fi
[ -f "$build/lib/libdvisupport_outline.a" ] || { echo "skipped: built without outline fonts"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1); libdir=${libdir%/}
so=$(readelf -d "$libdir/libdvisupport_outline.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
case $so in libdvisupport_outline.so.[0-9]*) ;; *) echo "soname of libdvisupport_outline.so: '$so'"; exit 1 ;; esac
test -f "$libdir/$so" && test -f "$libdir/libdvisupport_outline.a"
test -f "$tmp/prefix/include/dvisupport/outlinefont.h"
test -f "$tmp/prefix/share/dvisupport/fontdesc" || { echo "default font configuration not installed"; exit 1; }
grep -q "^fontmap outline" "$tmp/prefix/share/dvisupport/fontdesc"

cat > "$tmp/outline.cpp" <<'CPP'
#include <dvisupport/dvisupport.h>
#include <dvisupport/outlinefont.h>
#include <cstdio>
int main(int, char **argv)
{
	ProgramName = argv[0];
	RegisterOutlineFonts();
	InitFonts(argv[1]);
	std::printf("%s\n", FindFontType("outline") != nullptr ? "outline" : "none");
	return 0;
}
CPP
echo "font outline * 0 /nonexistent/%f.pfb" > "$tmp/fontdesc"
# run EXE shared|static: linked with the shared component or not, and working with an empty
# environment.
run() {
  if [ "$2" = shared ]; then
    readelf -d "$1" | grep -q "NEEDED.*\[$so\]" || { echo "$1 is not linked with $so"; exit 1; }
  elif readelf -d "$1" | grep -q "NEEDED.*libdvisupport"; then
    echo "$1 is linked with a shared dvisupport library, not the archives"; exit 1
  fi
  [ "$(env -i "$1" "$tmp/fontdesc")" = outline ] || { echo "$1 did not register the outline type"; exit 1; }
}
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  # shellcheck disable=SC2046
  c++ -std=c++20 "$tmp/outline.cpp" $(pkg-config --cflags --libs dvisupport-outline) \
    -Wl,-rpath,"$libdir" -o "$tmp/o1"
  run "$tmp/o1" shared
  # --static: the archives, FreeType and what it needs, into a program that needs no library.
  # shellcheck disable=SC2046
  c++ -std=c++20 -static "$tmp/outline.cpp" $(pkg-config --cflags --libs --static dvisupport-outline) \
    -o "$tmp/o2"
  run "$tmp/o2" static
fi
mkdir -p "$tmp/cm"
cat > "$tmp/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(outline CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(dvisupport REQUIRED COMPONENTS outline)
add_executable(outline ../outline.cpp)
target_link_libraries(outline PRIVATE dvisupport::dvisupport_outline)
add_executable(outline_static ../outline.cpp)
target_link_libraries(outline_static PRIVATE dvisupport::dvisupport_outline_static)
CM
cmake -S "$tmp/cm" -B "$tmp/cm/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm/build" >/dev/null
run "$tmp/cm/build/outline" shared
run "$tmp/cm/build/outline_static" static

# The installed dvirender finds the installed configuration: with lmodern, a groff page draws
# and nothing is said.
if [ -f /usr/share/texmf/fonts/type1/public/lm/lmr10.pfb ] && command -v groff >/dev/null; then
  echo "Text in cmr10." | groff -Tdvi > "$tmp/t.dvi"
  mkdir "$tmp/img"
  err=$(env -i "$tmp/prefix/bin/dvirender" -s -f pbm -d 100 -o "$tmp/img" "$tmp/t.dvi" 2>&1)
  [ -z "$err" ] || { echo "installed dvirender said: $err"; exit 1; }
  test -f "$tmp/img/page-001.pbm"
fi
echo "outline component installed and usable"
