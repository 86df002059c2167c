#!/usr/bin/env bash
# Every C++ source of the tree is laid out as .clang-format says: a change that is not formatted
# fails here, with the files named. Needs clang-format 14 (Debian clang-format); another version
# may lay out a few constructs differently, so only that one is trusted.
set -euo pipefail
src=$2
cd "$src"
command -v clang-format >/dev/null || { echo "skipped: clang-format is not installed"; exit 77; }
clang-format --version | grep -q ' 14\.' || { echo "skipped: clang-format is not version 14"; exit 77; }
command -v git >/dev/null && [ -e .git ] || { echo "skipped: not a git checkout"; exit 77; }
bad=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "not laid out as .clang-format says (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
