#!/usr/bin/env bash
# The outline font component as another project uses it once installed: its header and library,
# pkg-config's dvisupport-outline, CMake's find_package(dvisupport COMPONENTS outline), and the
# default font configuration under share/, which the installed dvirender finds beside its bin/.
set -euo pipefail
build=$1
if grep -q "^DVI_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build cannot be linked by an uninstrumented driver"; exit 77
fi
[ -f "$build/lib/libdvisupport_outline.a" ] || { echo "skipped: built without outline fonts"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1)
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
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  # shellcheck disable=SC2046
  c++ -std=c++20 "$tmp/outline.cpp" $(pkg-config --cflags --libs --static dvisupport-outline) -o "$tmp/o1"
  [ "$("$tmp/o1" "$tmp/fontdesc")" = outline ]
fi
mkdir -p "$tmp/cm"
cat > "$tmp/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(outline CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(dvisupport REQUIRED COMPONENTS outline)
add_executable(outline ../outline.cpp)
target_link_libraries(outline PRIVATE dvisupport::dvisupport_outline)
CM
cmake -S "$tmp/cm" -B "$tmp/cm/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm/build" >/dev/null
[ "$("$tmp/cm/build/outline" "$tmp/fontdesc")" = outline ]

# The installed dvirender finds the installed configuration: with lmodern, a groff page draws
# and nothing is said.
if [ -f /usr/share/texmf/fonts/type1/public/lm/lmr10.pfb ] && command -v groff >/dev/null; then
  echo "Text in cmr10." | groff -Tdvi > "$tmp/t.dvi"
  mkdir "$tmp/img"
  err=$(env -u TEXFONTDESC -u PKFONTS "$tmp/prefix/bin/dvirender" -s -f pbm -d 100 -o "$tmp/img" "$tmp/t.dvi" 2>&1)
  [ -z "$err" ] || { echo "installed dvirender said: $err"; exit 1; }
  test -f "$tmp/img/page-001.pbm"
fi
echo "outline component installed and usable"
