#!/usr/bin/env bash
# Width difference between Computer Modern's TFM widths and the advance widths of the Latin
# Modern outlines that lmodern's replacement maps draw them with (the widths dvirender uses for
# groff's cmr10 & co. where no Computer Modern TFM is installed). Builds widths.cpp against a
# build of the library with the outline component and runs it on the Computer Modern TFMs of the
# test data (the TeX engine's own, see tests/data/README.md).
# Usage: bench/outline/run.sh [BUILD_DIR]   (default build-bench, configured Release here)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
LM=/usr/share/texmf/fonts
[ -f $LM/type1/public/lm/lmr10.pfb ] || { echo "lmodern is not installed"; exit 1; }
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target dvisupport_outline >/dev/null
out=$build/bench-outline
mkdir -p "$out"
# shellcheck disable=SC2046
${CXX:-g++} -std=c++20 -O2 -I "$src/lib" "$src/bench/outline/widths.cpp" \
  "$build/lib/libdvisupport_outline.a" "$build/lib/libdvisupport.a" $(pkg-config --libs freetype2) -lm \
  -o "$out/widths"
maps=$LM/map/dvips/lm/lm-rep-cmtext.map:$LM/map/dvips/lm/lm-rep-cmother.map
"$out/widths" "$maps" $LM/type1/public/lm $LM/enc/dvips/lm \
  "$src"/tests/data/render/fonts/*.tfm "$src"/tests/data/render/tfm/*.tfm
