#!/bin/bash
# Builds GoogleTest for 64-bit Windows from Debian's sources with the
# mingw-w64 GCC cross toolchain, into PREFIX/lib, unless it is there already,
# built with the same toolchain file, forced header, flags and script:
#   scripts/googletest_mingw.sh PREFIX [MAKE]
# Builds that share PREFIX build it once; while one builds, the others wait.
# Run by make, MAKE is that make, named in its rule as $(MAKE), which is what
# has make share its jobs with the rule: GoogleTest is built with it, on that
# make's share of jobs. Otherwise with 2 jobs.
set -euo pipefail
prefix=$(realpath -m "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$top/cmake/toolchain-mingw-w64.cmake
# -O1: it serves the tests, whose own code is built so too. The header
# forced in supplies what the win32 thread model's C++ library lacks.
header=$top/tests/support/googletest_win32_threads.h
flags="-O1 -DNDEBUG -include \"$header\""
# Built already, and by this toolchain and script with these flags: nothing
# to do, nor to write there (a build of another user's may share it). The
# header is the same wherever the source tree is: its words, not its path.
built_with="$(cat "$toolchain" "$header" "$0") ${flags/"$header"/googletest_win32_threads.h}"
built() {
  [[ -f $prefix/lib/libgtest.a && -f $prefix/lib/libgtest_main.a &&
    $(cat "$prefix/built-with" 2>/dev/null) == "$built_with" ]]
}
! built || exit 0
mkdir -p "$prefix"
exec {lock}>"$prefix/.building"
flock "$lock"
! built || exit 0
rm -rf "${prefix:?}/CMakeCache.txt" "${prefix:?}/CMakeFiles" "${prefix:?}/lib"
if (($# > 1)); then
  build_tool=(-G "Unix Makefiles" -DCMAKE_MAKE_PROGRAM="$2") jobs=()
else
  build_tool=() jobs=(-j 2)
fi
# Its build puts the libraries in lib/ of the build folder.
cmake -S /usr/src/googletest/googletest -B "$prefix" "${build_tool[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="$flags" >/dev/null
cmake --build "$prefix" "${jobs[@]}" >/dev/null
echo "$built_with" >"$prefix/built-with"
