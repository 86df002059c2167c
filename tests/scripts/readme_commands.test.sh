#!/usr/bin/env bash
# The README's two commands, as they are written, from a fresh clone of the tree under test: the
# first configures, builds and runs pagecull on the sample file (its output must be the two
# pages it names); the second is tools/run-tests, which this test is part of, so here it is only
# found executable in the clone. The build of the first uses as many jobs as make starts with
# -j, so the test runs only where DVI_README_TEST=1 (tools/run-tests sets it).
set -euo pipefail
src=$(cd "$2" && pwd)
[ "${DVI_README_TEST:-}" = 1 ] ||
  { echo "skipped: DVI_README_TEST=1 runs it (tools/run-tests sets it)"; exit 77; }
command -v git >/dev/null && [ -e "$src/.git" ] || { echo "skipped: not a git checkout"; exit 77; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
git clone -q "$src" "$tmp/clone"
# Changes to tracked files not yet committed go along: the clone is the tree under test.
(cd "$src" && git diff HEAD --binary) > "$tmp/changes"
[ ! -s "$tmp/changes" ] || (cd "$tmp/clone" && git apply "$tmp/changes")

command_after() { # the first indented line after the line that begins with $1
  awk -v head="$1" 'index($0, head) == 1 { f = 1; next } f && /^    / { sub(/^    /, ""); print; exit }' \
    "$src/README.md"
}
build=$(command_after "Build and run the tool")
tests=$(command_after "Build and run every test")
[ -n "$build" ] && [ -n "$tests" ] || { echo "the README's two commands are not where this test looks"; exit 1; }

out=$(cd "$tmp/clone" && bash -c "$build" 2>&1) || { echo "$build:"; echo "$out" | tail -n 20; exit 1; }
echo "$out" | tail -n 1 | grep -q '^Wrote 2 pages, ' || { echo "$build ended with:"; echo "$out" | tail -n 5; exit 1; }
# Where the command writes, as the README says: a DVI file (pre, identification 2) of two pages.
out_file=$(echo "$build" | grep -o '[^ ]*$')
[ "$(head -c 2 "$out_file" | od -An -tx1 | tr -d ' ')" = f702 ] || { echo "$out_file is not a DVI file"; exit 1; }
pages=$("$tmp/clone/build/examples/dviinfo" "$out_file" | grep '^page ' | cut -d' ' -f1-3 | tr '\n' ';')
[ "$pages" = "page 1: [1];page 2: [2];" ] || { echo "$out_file holds: $pages"; exit 1; }
cmd=${tests%% *}
[ -x "$tmp/clone/$cmd" ] || { echo "$cmd is not an executable file of the clone"; exit 1; }
echo "the README's commands: $build; $tests"
