#!/bin/bash
# Installs what the tests need where it is missing, then runs every test:
# native and Windows (under Wine) with the programs built by GCC, then again
# built by clang; the native unit tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer; the lint; and the
# benchmark's guards on the figures. Needs Debian or Ubuntu, and root for
# the installs. Whatever it starts in the background ends with it, however
# it ends: each such job is a process group of its own, ended by its id.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the release builds with, and the tests' own tools.
scripts/install_missing.sh --release strace:strace valgrind:valgrind bsdutils:script \
  clang-22:clang++-22 lld-22:ld.lld-22 clang-tidy-22:run-clang-tidy-22 clang-format:clang-format \
  libclang-rt-22-dev:/usr/lib/llvm-22/lib/clang/22/lib/linux/libclang_rt.fuzzer-x86_64.a \
  shellcheck:shellcheck checksec:checksec locales:/usr/share/i18n/locales/fr_FR \
  osslsigncode:osslsigncode openssl:openssl libgtest-dev:/usr/include/gtest/gtest.h \
  nodejs:node npm:npm

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)"
}
# Builds, at a lower priority than the tests they run beside.
# shellcheck disable=SC2317 # called through background
builds() { # preset...
  renice -n 5 -p "$BASHPID" >/dev/null
  for preset in "$@"; do build "$preset"; done
}
logs=$(mktemp -d)
jobs=()
trap '((${#jobs[@]} == 0)) || kill -- "${jobs[@]/#/-}" 2>/dev/null; rm -rf "$logs"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A job in the background, in a process group of its own, its output in
# $logs/NAME: its id in ${jobs[-1]}.
background() { # name, command...
  local name=$1
  shift
  set -m
  "$@" >"$logs/$name" 2>&1 &
  set +m
  jobs+=($!)
}
# Waits for the last job started, and shows its output if it failed.
finished() { # name
  wait "${jobs[-1]}" || { cat "$logs/$1"; exit 1; }
  unset 'jobs[-1]'
}

# The lint needs only the clang build's compile commands, native and cross:
# it starts once they are written and runs beside everything else, on what
# the builds and tests leave of the processor.
cmake --preset test-clang >/dev/null
cmake --build --preset test-clang --target hello_windows-configure >/dev/null
# Configured before, the cross build reads its sources' lists again only
# when it builds: now, so that the lint sees every source there is.
cmake build/test-clang/windows >/dev/null
background lint nice -n 10 bash tests/lint.sh
lint=${jobs[-1]}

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
background clang builds test-clang
ctest --preset test
finished clang
background sanitizers builds sanitize tsan
ctest --preset test-clang
finished sanitizers
ctest --preset sanitize
ctest --preset tsan
bash bench/run.sh --check build/test build/test-clang

lint_status=0
wait "$lint" || lint_status=$?
jobs=()
echo "lint:"
cat "$logs/lint"
exit $lint_status
