#!/bin/bash
# Builds the program once more, from a copy of the source in a folder of
# another depth, and checks that it comes out as the same bytes as a build
# already made. The copy has no git: it is given its version and commit in
# the file VERSION, as the release's source archive is.
#   reproducible_build.sh SOURCE_DIR BUILT_PROGRAM RELATIVE_PROGRAM [CMAKE_ARGS...]
set -euo pipefail
source_dir=$1 built=$2 program=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy=$work/another/deeper/folder
mkdir -p "$copy"
cp -r "$source_dir/CMakeLists.txt" "$source_dir/CHANGELOG.md" "$source_dir/cmake" \
  "$source_dir/runtime" "$source_dir/scripts" "$source_dir/src" "$copy/"
bash "$source_dir/scripts/version.sh" >"$copy/VERSION"
cmake -S "$copy" -B "$copy/build" -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF "$@" \
  >/dev/null
cmake --build "$copy/build" --target hello -j 2 >/dev/null

again=$copy/build/$program
if ! cmp "$built" "$again"; then
  echo "two builds of the same source differ" >&2
  exit 1
fi
for binary in "$built" "$again"; do
  if grep -q -a -e "$work" -e "$source_dir" "$binary"; then
    echo "$binary holds the path of the folder it was built in" >&2
    exit 1
  fi
done
echo "identical: $(sha256sum <"$built" | cut -c1-16) ($(stat -c %s "$built") bytes)"
