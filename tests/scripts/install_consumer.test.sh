#!/usr/bin/env bash
# Installs the project into a scratch prefix and builds a small driver outside the tree against
# the installed library three ways: the umbrella header with -I/-l, pkg-config, and CMake's
# find_package. Catches headers that are not installed, or that include something missing.
set -euo pipefail
build=$1
if grep -q "^DVI_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build cannot be linked by an uninstrumented driver"; exit 77
fi
[ -x "$build/dvi/pagecull" ] || { echo "skipped: pagecull is not built"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1)
test -f "$tmp/prefix/include/dvisupport/dvisupport.h"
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
	std::printf("%d %d %.0f\n", rec != nullptr, (flags & LK_NEW) != 0, c.cv_dpi);
	return DVI_DT(255) == OC_OP255 ? 0 : 1;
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
echo "installed library usable from outside the tree"
