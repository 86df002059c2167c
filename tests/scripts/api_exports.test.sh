#!/usr/bin/env bash
# The shared libraries export exactly the installed headers' interface: every function and
# variable an installed header declares (the library defines it) is in the dynamic symbol table
# of libdvisupport.so (outlinefont.h: libdvisupport_outline.so), and every exported symbol is a
# name an installed header declares, or an instance of a C++ runtime template (std::). A
# declaration left outside a header's "#pragma GCC visibility push(default)" region, or a helper
# function that should have been static, is named here.
set -euo pipefail
build=$1 src=$(cd "$2" && pwd)
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm is not installed"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(ls -d "$tmp"/prefix/lib*/ | head -n1)
python3 "$src/tools/make-man3" --list --headers "$tmp/prefix/include/dvisupport" > "$tmp/decls"
[ -s "$tmp/decls" ] || { echo "no declarations found in the installed headers"; exit 1; }

fail=0
check() { # library, then "core" (every header but outlinefont.h) or "outline" (that one)
  local lib=$1 part=$2
  [ -f "$libdir/$lib" ] || return 0
  nm -D --defined-only -C "$libdir/$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    sed 's/(.*//' | sort -u > "$tmp/exported"
  # Declared here and defined in the library: must be exported.
  awk -v part="$part" '($1 == "function" || $1 == "variable") &&
    ((part == "outline") == ($3 == "outlinefont.h")) { print $2 }' \
    "$tmp/decls" | sort -u > "$tmp/declared"
  local missing
  missing=$(comm -23 "$tmp/declared" "$tmp/exported")
  if [ -n "$missing" ]; then
    echo "$lib does not export these functions and variables of its headers:"
    sed 's/^/  /' <<<"$missing"
    fail=1
  fi
  # Exported: must be declared in an installed header (any kind: inline functions' copies and
  # constant tables too), or belong to the C++ runtime (or, in a sanitizer build, be
  # AddressSanitizer's indicator of a global).
  awk '{ print $2 }' "$tmp/decls" | sort -u > "$tmp/names"
  local extra
  # (A template instance's demangled name may begin with its return type: int* std::...)
  extra=$(grep -v -E '^([^(]* )?(std::|__gnu_cxx::|(typeinfo|typeinfo name|vtable|VTT|guard variable) for std::|__odr_asan[._])' \
    "$tmp/exported" | comm -23 - "$tmp/names" || true)
  if [ -n "$extra" ]; then
    echo "$lib exports symbols that no installed header declares (hide them: static, or an"
    echo "anonymous namespace):"
    sed 's/^/  /' <<<"$extra"
    fail=1
  fi
}
[ -f "$libdir/libdvisupport.so" ] || { echo "libdvisupport.so is not installed"; exit 1; }
check libdvisupport.so core
check libdvisupport_outline.so outline
exit $fail
