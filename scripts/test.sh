#!/bin/bash
# Installs what the tests need where it is missing, then runs every test:
# native and Windows (under Wine) with the programs built by GCC, then again
# built by clang; the native unit tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer; the lint; and the
# benchmark's guards on the figures. Needs Debian or Ubuntu, and root for
# the installs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_missing.sh git:git strace:strace valgrind:valgrind bsdutils:script \
  g++-mingw-w64-x86-64-win32:x86_64-w64-mingw32-g++-win32 wine64:/usr/lib/wine/wine64 \
  clang-22:clang++-22 lld-22:ld.lld-22 clang-tidy-22:run-clang-tidy-22 clang-format:clang-format \
  libclang-rt-22-dev:/usr/lib/llvm-22/lib/clang/22/lib/linux/libclang_rt.fuzzer-x86_64.a \
  zip:zip unzip:unzip shellcheck:shellcheck python3:/usr/bin/python3 \
  python3-debian:/usr/lib/python3/dist-packages/debian/copyright.py \
  llvm-22:/usr/lib/llvm-22/bin/llvm-dwarfdump \
  checksec:checksec locales:/usr/share/i18n/locales/fr_FR osslsigncode:osslsigncode openssl:openssl \
  libgtest-dev:/usr/include/gtest/gtest.h \
  googletest:/usr/src/googletest/googletest nodejs:node npm:npm

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j 2
}

# The lint needs only the clang build's compile commands, native and cross:
# it starts once they are written and runs beside everything else, on what
# the builds and tests leave of the processor. In a process group of its
# own, so that a failure here ends all of it.
cmake --preset test-clang >/dev/null
cmake --build --preset test-clang --target hello_windows-configure >/dev/null
# The logs of what runs in the background, removed however this ends.
logs=$(mktemp -d)
lint=''
trap '[[ -z $lint ]] || kill -- -$lint 2>/dev/null || true; rm -rf "$logs"' EXIT
set -m
nice -n 10 bash scripts/lint.sh >"$logs/lint" 2>&1 &
lint=$!
set +m

# The release tests package the test build's programs, and the release reads
# what built them through CMake's File API, answered from the configure on
# when asked before it.
mkdir -p build/test/.cmake/api/v1/query
touch build/test/.cmake/api/v1/query/{codemodel-v2,toolchains-v1,cache-v2}
build test
# Each pass's builds take the processor that the tests before them leave
# idle, waiting on Wine: the clang pass's beside the GCC pass's tests, the
# sanitizers' beside the clang pass's. The clang pass checks its program
# with the GCC pass's conformance test.
(renice -n 5 -p "$BASHPID" >/dev/null && build test-clang) >"$logs/clang" 2>&1 &
clang_build=$!
ctest --preset test
wait $clang_build || { cat "$logs/clang"; exit 1; }
(build sanitize && build tsan) >"$logs/builds" 2>&1 &
builds=$!
ctest --preset test-clang
wait $builds || { cat "$logs/builds"; exit 1; }
ctest --preset sanitize
ctest --preset tsan
bash bench/run.sh --check build/test build/test-clang

lint_status=0
wait $lint || lint_status=$?
echo "lint:"
cat "$logs/lint"
exit $lint_status
