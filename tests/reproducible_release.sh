#!/bin/bash
# The release is reproducible: built in another folder, the programs are the
# test build's bytes, and packaged twice, in folders of different depth,
# under different umasks and at different times, the archives, BUILDINFO.txt
# and SHA256SUMS are the same bytes; the sums verify, and no archive holds
# the folder it was made in. The release's source archive, unpacked without
# git in a folder named with spaces and an apostrophe, makes the same
# programs' archives. Every archive holds BUILDINFO.txt and the notices of
# what its programs link in, as the link maps have it. The Windows texts are
# as their readers take them, and the conformance test, unzipped as Explorer
# does in a folder named in Cyrillic and with an accent, names it whole.
# Also: a tree with uncommitted changes is refused, and so is a tool that no
# Debian package holds.
#   reproducible_release.sh SOURCE_DIR TEST_BUILD_DIR
# HELLO_WINE_PREFIX and HELLO_GOOGLETEST_MINGW are passed on to the release.
set -euo pipefail
source_dir=$1 test_build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Clones of the source at its commit, with its uncommitted changes, if any,
# as uncommitted changes: the version and the commit in the programs are
# then those of the test build. With such changes, the releases are made
# with --allow-dirty, as the test build is made of a dirty tree too.
copy() { # folder
  git clone -q --no-hardlinks "$source_dir" "$1"
  git -C "$source_dir" diff HEAD --binary | git -C "$1" apply --index --allow-empty
}
allow_dirty=()
[[ -z $(git -C "$source_dir" status --porcelain --untracked-files=no) ]] ||
  allow_dirty=(--allow-dirty)
first=$work/first/a
second=$work/second/deeper/b
copy "$first"
copy "$second"

# Refused while it has uncommitted changes, before anything is built.
cp "$second/README.md" "$work/README.md"
echo "a change" >>"$second/README.md"
if (cd "$second" && bash scripts/release.sh >"$work/dirty.log" 2>&1); then
  echo "a tree with uncommitted changes was released" >&2
  exit 1
fi
grep -q "uncommitted changes" "$work/dirty.log" || { cat "$work/dirty.log"; exit 1; }
cp "$work/README.md" "$second/README.md"

# Built once, in the first folder...
(cd "$first" && umask 077 && bash scripts/release.sh "${allow_dirty[@]}" >"$work/first.log" 2>&1) ||
  { cat "$work/first.log"; exit 1; }
for pair in linux/src/hello:src/hello windows/src/hello.exe:windows/src/hello.exe \
  windows/tests/conformance_test.exe:windows/tests/conformance_test.exe; do
  if ! cmp "$first/build/dist/${pair%%:*}" "$test_build/${pair#*:}"; then
    echo "${pair#*:}: built in another folder, it is other bytes" >&2
    exit 1
  fi
done
# From the release's own source archive, unpacked, without git: the same
# programs' archives, byte for byte.
source_archive=$(echo "$first"/dist/hello-*-source.tar.gz)
[[ -f $source_archive ]] || { echo "the release has no source archive" >&2; exit 1; }
# In a folder whose name has spaces and an apostrophe, with a GoogleTest of
# its own built there: the paths in every command and link map. (CMake takes
# no source folder with a double quote in its name; notices_test.sh gives
# the notices one.)
unpacked_source="$work/it's a source folder"
mkdir "$unpacked_source"
tar -C "$unpacked_source" -xzf "$source_archive"
from_source=$(echo "$unpacked_source"/hello-*)
[[ ! -e $from_source/.git ]] || { echo "the source archive holds .git" >&2; exit 1; }
(cd "$from_source" && unset HELLO_GOOGLETEST_MINGW &&
  bash scripts/release.sh "${allow_dirty[@]}" >"$work/from_source.log" 2>&1) ||
  { cat "$work/from_source.log"; exit 1; }
for archive in "$first"/dist/*-x86_64*; do
  cmp "$archive" "$from_source/dist/$(basename "$archive")" ||
    { echo "$(basename "$archive"): made from the source archive, it is other bytes" >&2; exit 1; }
done
cmp "$first/dist/BUILDINFO.txt" "$from_source/dist/BUILDINFO.txt"
echo "from the source archive, without git: the same archives of the programs"

# ...and packaged again, later, in the second, from the test build's programs.
(cd "$second" && umask 022 && bash scripts/release.sh "${allow_dirty[@]}" --programs "$test_build/src/hello" \
  "$test_build/windows/src/hello.exe" "$test_build/windows/tests/conformance_test.exe" \
  >"$work/second.log" 2>&1) || { cat "$work/second.log"; exit 1; }

# A tool that no Debian package holds, first on the PATH: BUILDINFO.txt could
# not name it, so the release stops.
mkdir "$work/elsewhere"
printf '#!/bin/sh\nexec /usr/bin/cmake "$@"\n' >"$work/elsewhere/cmake"
chmod +x "$work/elsewhere/cmake"
if (cd "$second" && PATH="$work/elsewhere:$PATH" bash scripts/release.sh "${allow_dirty[@]}" \
  --programs "$test_build/src/hello" "$test_build/windows/src/hello.exe" \
  "$test_build/windows/tests/conformance_test.exe" >"$work/elsewhere.log" 2>&1); then
  echo "released with a cmake that no package holds" >&2
  exit 1
fi
grep -q "no Debian package holds $work/elsewhere/cmake" "$work/elsewhere.log" ||
  { cat "$work/elsewhere.log" >&2; exit 1; }

if ! diff -r "$first/dist" "$second/dist"; then
  echo "two releases of the same commit differ" >&2
  exit 1
fi
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS)
# No trace of the folder it was made in, in any archive.
for archive in "$first"/dist/*.zip "$first"/dist/*.tar.gz; do
  case $archive in
  *.zip) unzip -p "$archive" ;;
  *) tar -xzOf "$archive" ;;
  esac | grep -c -a -F "$work" >/dev/null && { echo "$archive holds the build folder's path" >&2; exit 1; }
done

# In each archive: the build information, and the notices of exactly what
# its programs link in, derived anew from their link maps. (A library with
# no Debian package or licence text behind it fails the derivation itself.)
unpacked=$work/unpacked
mkdir "$unpacked"
for archive in "$first"/dist/*.zip; do unzip -q "$archive" -d "$unpacked"; done
tar -C "$unpacked" -xzf "$first"/dist/*-linux-x86_64.tar.gz
maps=$first/build/dist
check_archive() { # folder, title, NAME=MAP...
  local folder=$unpacked/$1 title=$2
  shift 2
  (cd "$first" && scripts/notices.sh write "$version" "$title" "$@") >"$work/notices.expected"
  if ! diff <(tr -d '\r' <"$folder/THIRD-PARTY-NOTICES.txt") "$work/notices.expected" \
    >"$work/notices.diff"; then
    echo "$1: THIRD-PARTY-NOTICES.txt is not that of what its programs link in:" >&2
    head -20 "$work/notices.diff" >&2
    exit 1
  fi
  if ! diff -q <(tr -d '\r' <"$folder/BUILDINFO.txt") "$first/dist/BUILDINFO.txt" >/dev/null; then
    echo "$1: its BUILDINFO.txt is not the release's" >&2
    exit 1
  fi
  # What a distributor needs and nothing else: the table, and the full
  # licence texts, with no pointers to files of a Debian machine.
  grep -q -F 'Licence (SPDX)' "$folder/THIRD-PARTY-NOTICES.txt" ||
    { echo "$1: its notices have no table of licences" >&2; exit 1; }
  if grep -n -E 'common-licenses|Modula|Ada' "$folder/THIRD-PARTY-NOTICES.txt" >&2; then
    echo "$1: its notices point to Debian's files, or copy Debian's tables" >&2
    exit 1
  fi
  if [[ $1 == *windows* ]] && grep -n -r -F 'apt-get' "$folder" >&2; then
    echo "$1: Linux instructions in a Windows archive" >&2
    exit 1
  fi
  echo "$1: notices of $(grep -c '^==== ' "$folder/THIRD-PARTY-NOTICES.txt") licence texts, and BUILDINFO.txt"
}
version=$(sed -n '1s/^hello //p' "$first/dist/BUILDINFO.txt")
# Each archive's SBOM, validated by CycloneDX's own library, names its
# program by the hash of the file the archive holds.
"$source_dir/tests/npm_tool.sh" "$source_dir/tests/sbom" "$test_build/sbom-validator" validate.cjs \
  "$unpacked"/*/sbom.cdx.json
# The Linux archive speaks to a Linux user, not to a developer.
linux_readme=$unpacked/hello-$version-linux-x86_64/README.md
if ! grep -q -F 'bin/hello' "$linux_readme" || grep -q -F 'scripts/test.sh' "$linux_readme"; then
  echo "the Linux archive's README.md is not for its users" >&2
  exit 1
fi
check_archive "hello-$version-linux-x86_64" "hello $version, Linux x86-64" \
  "bin/hello=$maps/linux/src/hello.map"
check_archive "hello-$version-windows-x86_64" "hello $version, Windows x86-64" \
  "hello.exe=$maps/windows/src/hello.exe.map"
check_archive "hello-$version-windows-x86_64-conformance" \
  "hello $version conformance test, Windows x86-64" \
  "conformance_test.exe=$maps/windows/tests/conformance_test.exe.map"
# Windows users read the text in Notepad: CR LF line ends throughout.
for text in "$unpacked"/*-windows-*/*.txt; do
  if grep -q -v $'\r$' "$text"; then
    echo "$text has lines that do not end in CR LF" >&2
    exit 1
  fi
done

# The Windows texts as their readers take them: the conformance test's usage
# as it prints it, the changelog without Markdown.
grep -q -F 'Usage: .\conformance_test.exe' "$unpacked/hello-$version-windows-x86_64-conformance/HOWTO.txt" ||
  { echo "HOWTO.txt lacks the conformance test's usage" >&2; exit 1; }
if grep -n -E '`|\]\(|^#' "$unpacked/hello-$version-windows-x86_64/CHANGELOG.txt"; then
  echo "CHANGELOG.txt has Markdown in it" >&2
  exit 1
fi

# Any user's folder: both zips unzipped as Explorer's "Extract All" does, each
# into a folder of the zip's name, in a folder named in Cyrillic and with an
# accent; the conformance test's own lines name it whole, on a terminal
# (through the console's wide output) and in a file (as UTF-8).
folder="$work/Иван José"
for zip in "$first"/dist/*-windows-x86_64*.zip; do
  mkdir -p "$folder/$(basename "$zip" .zip)"
  unzip -q "$zip" -d "$folder/$(basename "$zip" .zip)"
done
windows=hello-$version-windows-x86_64
conformance="$folder/$windows-conformance/$windows-conformance/conformance_test.exe"
hello="$folder/$windows/$windows/hello.exe"
wine() { "$source_dir/scripts/wine.sh" "$HELLO_WINE_PREFIX" "$@"; }
windows_path() { echo "Z:${1//\//\\}"; }
# Joined into one line: a terminal wraps long ones.
expect() { # what, file, text
  sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$2" | tr -d '\r\n' | grep -q -F "$3" ||
    { echo "$1: no \"$3\" in:" >&2; cat "$2" >&2; exit 1; }
}
status=0
script --quiet --return --command "'$source_dir/scripts/wine.sh' '$HELLO_WINE_PREFIX' '$conformance' </dev/null" \
  /dev/null >"$work/terminal.out" || status=$?
((status == 0)) || { echo "in \"$folder\", on a terminal: status $status" >&2; cat "$work/terminal.out" >&2; exit 1; }
expect "on a terminal" "$work/terminal.out" "testing $(windows_path "$hello")"
expect "on a terminal" "$work/terminal.out" "15 of 15 cases passed."
status=0
wine "$conformance" </dev/null >"$work/file.out" 2>&1 || status=$?
((status == 0)) || { echo "in \"$folder\", into a file: status $status" >&2; cat "$work/file.out" >&2; exit 1; }
expect "into a file" "$work/file.out" "testing $(windows_path "$hello")"
rm "$hello"
for named in "" 'C:\nowhere\hello.exe'; do
  status=0
  wine "$conformance" ${named:+"$named"} </dev/null >"$work/none.out" 2>&1 || status=$?
  if ((status != 2 || $(wc -l <"$work/none.out") != 1)); then
    echo "no hello.exe ${named:-beside it}: status $status, and:" >&2
    cat "$work/none.out" >&2
    exit 1
  fi
  expect "no hello.exe" "$work/none.out" "no hello.exe at ${named:-$(windows_path "$(dirname "$conformance")")\\hello.exe}"
done
echo "in \"$folder\": every case passed, on a terminal and into a file; no hello.exe: status 2"

cat "$first/dist/SHA256SUMS"
