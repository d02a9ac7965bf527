#!/bin/bash
# Checks formatting and runs clang-tidy over the program, the runtime (both
# platform layers) and the tests. Needs the test preset built first
# (scripts/test.sh does that), for its compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
sources=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $sources

# clang 14 cannot compile GCC 12's <source_location>; the errors that causes
# are left out, every warning counts.
tidy() {
  clang-tidy --quiet "$@" 2>/dev/null | grep -E '(warning|error):' |
    grep -v -e 'source_location' -e "parameter 'location' is unused" || true
}
native=$(git ls-files 'src/*.cpp' 'runtime/*.cpp' 'tests/*.cpp' | grep -v -e sys/windows -e tests/fuzz/)
mingw=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
findings=$(
  tidy -p build/test $native
  windows=(-p build/test/windows --extra-arg=--target=x86_64-w64-mingw32
    --extra-arg=-isystem$mingw --extra-arg=-isystem$mingw/x86_64-w64-mingw32
    --extra-arg=-isystem/usr/share/mingw-w64/include)
  tidy "${windows[@]}" runtime/sys/windows.cpp
  # The test draws one literal-suffix warning from a macro that clang does
  # not place in any file, so that no NOLINT can reach it.
  tidy "${windows[@]}" --checks=-readability-uppercase-literal-suffix,-cert-dcl16-c \
    tests/runtime/sys/windows_test.cpp
)
if [[ -n $findings ]]; then
  echo "$findings"
  exit 1
fi
echo "clean"
