#!/bin/bash
# Installs what the tests need where it is missing, then runs every test:
# native and Windows (under Wine) with the programs built by GCC, then again
# built by clang; the native unit tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer; the lint; and the
# benchmark's guards on the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have strace || missing+=(strace)
have valgrind || missing+=(valgrind)
have script || missing+=(bsdutils)
have x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64-posix)
[[ -x /usr/lib/wine/wine64 ]] || missing+=(wine64)
have clang++-19 || missing+=(clang-19)
have ld.lld-19 || missing+=(lld-19)
have clang-tidy-19 || missing+=(clang-tidy-19)
have clang-format || missing+=(clang-format)
have zip || missing+=(zip)
have unzip || missing+=(unzip)
[[ -f /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a ]] ||
  missing+=(libclang-rt-19-dev)
[[ -f /usr/include/gtest/gtest.h ]] || missing+=(libgtest-dev)
[[ -d /usr/src/googletest/googletest ]] || missing+=(googletest)
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j 2
}

# The lint needs only the clang build's compile commands, native and cross:
# it starts once they are written and runs beside everything else.
cmake --preset test-clang >/dev/null
cmake --build --preset test-clang --target hello_windows-configure >/dev/null
lint_log=$(mktemp)
bash scripts/lint.sh >"$lint_log" 2>&1 &
lint=$!
trap 'kill $lint 2>/dev/null || true' EXIT

build test
ctest --preset test
build test-clang
# The sanitizers' builds need the processor that the clang pass's tests,
# most of which wait on Wine, leave idle.
builds_log=$(mktemp)
(build sanitize && build tsan) >"$builds_log" 2>&1 &
builds=$!
ctest --preset test-clang
wait $builds || { cat "$builds_log"; exit 1; }
rm -f "$builds_log"
ctest --preset sanitize
ctest --preset tsan
bash bench/run.sh --check build/test build/test-clang

lint_status=0
wait $lint || lint_status=$?
echo "lint:"
cat "$lint_log"
rm -f "$lint_log"
exit $lint_status
