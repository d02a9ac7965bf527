#!/bin/bash
# The release is reproducible: built in another folder, the programs are the
# test build's bytes, and packaged twice, in folders of different depth,
# under different umasks and at different times, the archives, BUILDINFO.txt
# and SHA256SUMS are the same bytes; the sums verify, and no archive holds
# the folder it was made in. Also: a tree with uncommitted changes is refused.
#   reproducible_release.sh SOURCE_DIR TEST_BUILD_DIR
# HELLO_WINE_PREFIX and HELLO_GOOGLETEST_MINGW are passed on to the release.
set -euo pipefail
source_dir=$1 test_build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the source as it stands, committed as the same commit in each
# place: the same tree, names and dates give the same commit.
epoch=$(git -C "$source_dir" log -1 --format=%ct)
copy() { # folder
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$1")
  (
    cd "$1"
    export GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release@test GIT_AUTHOR_DATE="@$epoch +0000"
    export GIT_COMMITTER_NAME=release GIT_COMMITTER_EMAIL=release@test
    export GIT_COMMITTER_DATE="@$epoch +0000"
    git init -q . && git add -A && git commit -q -m "the tree under test"
  )
}
first=$work/first/a
second=$work/second/deeper/b
copy "$first"
copy "$second"

# Refused while it has uncommitted changes, before anything is built.
echo "a change" >>"$second/README.md"
if (cd "$second" && bash scripts/release.sh >"$work/dirty.log" 2>&1); then
  echo "a tree with uncommitted changes was released" >&2
  exit 1
fi
grep -q "uncommitted changes" "$work/dirty.log" || { cat "$work/dirty.log"; exit 1; }
git -C "$second" checkout -q README.md

# Built once, in the first folder...
(cd "$first" && umask 077 && bash scripts/release.sh >"$work/first.log" 2>&1) ||
  { cat "$work/first.log"; exit 1; }
for pair in linux/src/hello:src/hello windows/src/hello.exe:windows/src/hello.exe \
  windows/tests/conformance_test.exe:windows/tests/conformance_test.exe; do
  if ! cmp "$first/build/dist/${pair%%:*}" "$test_build/${pair#*:}"; then
    echo "${pair#*:}: built in another folder, it is other bytes" >&2
    exit 1
  fi
done
# ...and packaged again, later, in the second, from the test build's programs.
(cd "$second" && umask 022 && bash scripts/release.sh --programs "$test_build/src/hello" \
  "$test_build/windows/src/hello.exe" "$test_build/windows/tests/conformance_test.exe" \
  >"$work/second.log" 2>&1) || { cat "$work/second.log"; exit 1; }

if ! diff -r "$first/dist" "$second/dist"; then
  echo "two releases of the same commit differ" >&2
  exit 1
fi
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS)
# No trace of the folder it was made in, in any archive.
for archive in "$first"/dist/*; do
  case $archive in
  *.zip) unzip -p "$archive" ;;
  *.tar.gz) tar -xzOf "$archive" ;;
  *) continue ;;
  esac | grep -c -a -F "$work" >/dev/null && { echo "$archive holds the build folder's path" >&2; exit 1; }
done
(cd "$first/dist" && ls -l | tail -n +2 && cat SHA256SUMS)
