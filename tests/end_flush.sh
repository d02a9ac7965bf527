#!/bin/bash
# The start routine's clean-up at the end of the program writes what
# standard output still holds: a program whose text ends without a line
# feed, which stays buffered until then, has it written once, and ends with
# the status it had (0), nothing said on standard error:
#   end_flush.sh [RUNNER...] PROGRAM
# e.g. end_flush.sh greeting_without_line_feed, or under Wine
# end_flush.sh tests/wine.sh greeting_without_line_feed.exe.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$@" >"$work/out" 2>"$work/err"
status=$?
failed=0
((status == 0)) || { echo "status $status, not 0" >&2; failed=1; }
if ! cmp -s "$work/out" <(printf 'Hello World!'); then
  echo "standard output got $(wc -c <"$work/out") bytes, not the 12 of Hello World!:" >&2
  od -A n -c "$work/out" >&2
  failed=1
fi
[[ ! -s $work/err ]] || { echo "on standard error: $(cat "$work/err")" >&2; failed=1; }
((failed == 0)) || exit 1
echo "Hello World!, without a line feed: written once; status 0"
