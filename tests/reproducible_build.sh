#!/bin/bash
# Builds the program twice, from copies of the source in two different
# folders, and checks that the results are the same bytes:
#   reproducible_build.sh SOURCE_DIR RELATIVE_BINARY [CMAKE_ARGS...]
set -euo pipefail
source_dir=$1 binary=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for place in first/a second/deeper/b; do
  mkdir -p "$work/$place"
  cp -r "$source_dir/CMakeLists.txt" "$source_dir/cmake" "$source_dir/runtime" "$source_dir/src" \
    "$work/$place/"
  cmake -S "$work/$place" -B "$work/$place/build" -DCMAKE_BUILD_TYPE=Release \
    -DHELLO_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$work/$place/build" --target hello -j 2 >/dev/null
done

first=$work/first/a/build/$binary
second=$work/second/deeper/b/build/$binary
if ! cmp "$first" "$second"; then
  echo "two builds of the same source differ" >&2
  exit 1
fi
if grep -q -a "$work" "$first"; then
  echo "the build folder's path is inside the binary" >&2
  exit 1
fi
echo "identical: $(sha256sum <"$first" | cut -c1-16) ($(stat -c %s "$first") bytes)"
