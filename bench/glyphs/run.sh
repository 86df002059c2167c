#!/usr/bin/env bash
# PK decode benchmark: builds pkdecode.cpp against an optimised build of the library and runs it
# on the 1200-dpi Latin Modern PK of the test data (and the 300- and 2400-dpi ones).
# Usage: bench/glyphs/run.sh [BUILD_DIR] [ROUNDS]   (default build-bench, configured Release here;
# an existing BUILD_DIR should be a Release build)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
rounds=${2:-300}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target dvisupport >/dev/null
out=$build/bench-glyphs
mkdir -p "$out"
${CXX:-g++} -std=c++20 -O2 -I "$src/lib" "$src/bench/glyphs/pkdecode.cpp" "$build/lib/libdvisupport.a" \
  -lm -o "$out/pkdecode"
for f in lmr10.1200pk lmr10.300pk xlong.2400pk; do
  "$out/pkdecode" "$src/tests/data/pk/$f" "$rounds"
done
