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
  tidy -p build/test/windows runtime/sys/windows.cpp tests/runtime/sys/windows_test.cpp \
    --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-isystem$mingw \
    --extra-arg=-isystem$mingw/x86_64-w64-mingw32 --extra-arg=-isystem/usr/share/mingw-w64/include
)
if [[ -n $findings ]]; then
  echo "$findings"
  exit 1
fi
echo "clean"
