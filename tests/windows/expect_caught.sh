#!/bin/bash
# Runs the conformance test against a build that is wrong on purpose, and
# passes only if every named case fails on it, its summary says so, and the
# test ends with the status of a failed case (1), not that of a test that
# cannot run (3):
#   expect_caught.sh WINE CONFORMANCE_EXE MUTANT_EXE CASE...
set -uo pipefail
wine=$1 conformance=$2 mutant=$3
shift 3
filter=$(printf 'Conformance.%s:' "$@")
output=$("$wine" "$conformance" --gtest_color=no "--gtest_filter=${filter%:}" "$mutant" 2>&1)
status=$?
missed=()
for case in "$@"; do
  grep -q -x -F "FAILED   $case" <<<"$output" || missed+=("$case")
done
# The summary counts what failed first, then what passed.
summary="^$# of $# cases FAILED, 0 passed"
if ((${#missed[@]} > 0 || status != 1)) || ! grep -q -E "$summary" <<<"$output"; then
  echo "$output"
  echo "status $status; not caught by: ${missed[*]}; summary: $(tail -n 1 <<<"$output")" >&2
  exit 1
fi
echo "caught by: $*"
