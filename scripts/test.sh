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
[[ -f /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a ]] ||
  missing+=(libclang-rt-19-dev)
[[ -f /usr/include/gtest/gtest.h ]] || missing+=(libgtest-dev)
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j 2
}

build test
ctest --preset test
build test-clang
# The lint reads the clang build's compile commands; it runs while the
# tests, most of which wait on Wine, leave the processor idle.
lint_log=$(mktemp)
bash scripts/lint.sh >"$lint_log" 2>&1 &
lint=$!
ctest --preset test-clang
for preset in sanitize tsan; do
  build "$preset"
  ctest --preset "$preset"
done
lint_status=0
wait $lint || lint_status=$?
echo "lint:"
cat "$lint_log"
rm -f "$lint_log"
((lint_status == 0))
bash bench/run.sh --check
