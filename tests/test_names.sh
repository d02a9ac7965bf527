#!/bin/bash
# The tests' names are the same from one run to the next, so that a test
# history knows them, and each pastes into `ctest -R` as it is: GoogleTest
# names a parameterised case by its PrintTo, never by its parameter's bytes
# (pointers among them), and CTest's names carry no parameter at all.
#   test_names.sh BUILD_DIR TEST_EXECUTABLE...
set -euo pipefail
build=$1
shift
status=0
for executable in "$@"; do
  first=$("$executable" --gtest_list_tests)
  second=$("$executable" --gtest_list_tests)
  if [[ $first != "$second" ]]; then
    echo "$executable: a second run lists other names:" >&2
    diff <(echo "$first") <(echo "$second") >&2 || true
    status=1
  fi
  if grep -F -e '-byte object <' <<<"$first" >&2; then
    echo "$executable: a case named by its bytes; give its parameter a PrintTo" >&2
    status=1
  fi
done
# Letters, digits and . _ / - only: as a regular expression, each matches itself.
names=$(LC_ALL=C ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[[ -n $names ]] || { echo "ctest lists no tests in $build" >&2; exit 1; }
if grep -v -x -E '[A-Za-z0-9_./-]+' <<<"$names" >&2; then
  echo "CTest names that ctest -R would not take as they are (above)" >&2
  status=1
fi
exit $status
