#!/bin/bash
# The link-map reader behind the notices, against the test build's maps and
# maps made wrong on purpose. A floor of what each program must show, kept
# here, apart from the reader: the Windows programs mingw-w64's runtime and
# the compiler's, the Linux program the C library's start files. A map with
# no archive member, or of another layout, stops it.
#   notices_test.sh SOURCE_DIR TEST_BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
notices() { "$source_dir/scripts/notices.sh" "$@"; }
failures=0
check() { # what, holds
  if eval "$2"; then echo "ok:     $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

shows() { # map, package, file pattern
  notices linked "$1" >"$work/linked"
  grep -q -E "^$2 .*/$3\$" "$work/linked"
}
for map in "$build/windows/src/hello.exe.map" "$build/windows/tests/conformance_test.exe.map"; do
  name=$(basename "$map" .map)
  check "$name: mingw-w64's runtime" "shows '$map' mingw-w64-x86-64-dev 'libmingw32\\.a'"
  check "$name: the compiler's runtime" "shows '$map' gcc-mingw-w64-x86-64-win32 'libgcc\\.a'"
done
check "hello: the C library's start files" "shows '$build/src/hello.map' libc6-dev 'S?crt1\\.o'"

# A library built here, in a folder whose name has spaces, quotes and an
# apostrophe: named by the package that holds its source.
gtest_prefix=$(sed -n 's/^HELLO_GOOGLETEST_MINGW:[A-Z]*=//p' "$build/windows/CMakeCache.txt")
odd="$work/it's a \"quoted\" folder"
mkdir -p "$odd"
cp -r "$gtest_prefix" "$odd/googletest"
sed "s|$gtest_prefix|$odd/googletest|g" "$build/windows/tests/conformance_test.exe.map" >"$work/odd.map"
check "a library built in a folder named with quotes and an apostrophe" \
  "shows '$work/odd.map' googletest 'libgtest\.a' && grep -q -F \"\$odd/googletest/lib/libgtest.a\" '$work/linked'"

# Its archive members gone: nothing left to say what is linked in.
{
  echo "Archive member included to satisfy reference by file (symbol)"
  echo
  sed -n '/^Discarded input sections/,$p' "$build/src/hello.map"
} >"$work/no_members.map"
check "a map with no archive member stops it" "! notices linked '$work/no_members.map' 2>/dev/null"
# Another layout: the first line gone.
tail -n +2 "$build/src/hello.map" >"$work/other_layout.map"
check "a map of another layout stops it" "! notices linked '$work/other_layout.map' 2>/dev/null"
check "a missing map stops it" "! notices linked '$work/none.map' 2>/dev/null"
((failures == 0))
