#!/bin/bash
# Builds GoogleTest for 64-bit Windows from Debian's sources with the
# mingw-w64 GCC cross toolchain, into PREFIX/lib, unless it is there already:
#   scripts/googletest_mingw.sh PREFIX
# Builds that share PREFIX build it once; while one builds, the others wait.
set -euo pipefail
prefix=$(realpath -m "$1")
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-mingw-w64.cmake
mkdir -p "$prefix"
exec {lock}>"$prefix/.building"
flock "$lock"
[[ -f $prefix/lib/libgtest.a && -f $prefix/lib/libgtest_main.a ]] && exit 0
# Its build puts the libraries in lib/ of the build folder.
# -O1: it serves the tests, whose own code is built so too.
cmake -S /usr/src/googletest/googletest -B "$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" >/dev/null
# Inside a build, its jobs come from the build's own share.
jobs=(-j 2)
[[ ${MAKEFLAGS:-} == *jobserver* ]] && jobs=()
cmake --build "$prefix" "${jobs[@]}" >/dev/null
