#!/bin/bash
# The release is reproducible, and holds wherever it runs. It is built once,
# from its own source archive, unpacked without git in a folder named with
# spaces and an apostrophe, in French, with another compiler and other flags
# in the environment and a build folder configured earlier with them: the
# programs are the test build's bytes, and the archives and SHA256SUMS's
# lines for them are those packaged from the test build's programs. Those
# are packaged twice: once through a symbolic link to the checkout, in
# French, with git set to another umask for archives, and once, later, in a
# plain setting, in folders of different depth and under different umasks:
# the archives, BUILDINFO.txt and SHA256SUMS are the same bytes; the sums
# verify, and no archive holds the folder it was made in. Every archive
# holds BUILDINFO.txt, notices that name what their programs link in with
# the licences, copyright and sources the Debian packages give, and an SBOM
# that CycloneDX's library validates, with only its own tools. The Windows
# texts are as their readers take them, and the conformance test, unzipped
# as Explorer does in a folder named in Cyrillic and with an accent, names it
# whole. Also: a tree with uncommitted changes is refused, and so is a tool
# that no Debian package holds.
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
# Refused while the repository's own attributes would change its source
# archive.
echo "README.md export-ignore" >"$second/.git/info/attributes"
if (cd "$second" && bash scripts/release.sh "${allow_dirty[@]}" >"$work/attributes.log" 2>&1); then
  echo "released with attributes that change the source archive" >&2
  exit 1
fi
grep -q "info/attributes sets attributes" "$work/attributes.log" || { cat "$work/attributes.log"; exit 1; }
rm "$second/.git/info/attributes"

# Packaged once, in the first folder, from the test build's programs, through
# a symbolic link to it, in French, under a umask that lets nobody else read,
# with git's archives set to another umask: none of it may show in any byte.
locales=$("$source_dir/tests/support/french_locale.sh" "$test_build/locales")
french() { LOCPATH=$locales LC_ALL=fr_FR.UTF-8 LANGUAGE=fr "$@"; }
test_programs=("$test_build/src/hello" "$test_build/windows/src/hello.exe"
  "$test_build/windows/tests/conformance_test.exe")
ln -s "$first" "$work/link"
git -C "$first" config tar.umask 0077
(cd "$work/link" && umask 077 &&
  french bash scripts/release.sh "${allow_dirty[@]}" --programs "${test_programs[@]}" \
    >"$work/first.log" 2>&1) || { cat "$work/first.log"; exit 1; }
source_archive=$(echo "$first"/dist/hello-*-source.tar.gz)
[[ -f $source_archive ]] || { echo "the release has no source archive" >&2; exit 1; }

# Built once, from the release's own source archive, unpacked, without git:
# the programs are the test build's bytes, and the archives the first's. In
# a folder whose name has spaces and an apostrophe, with a GoogleTest of its
# own built there: the paths in every command and link map. (CMake takes no
# source folder with a double quote in its name; notices_test.sh gives the
# notices one.) In French, with clang and other flags in the environment,
# and a build folder configured earlier with them: none of it may show.
unpacked_source="$work/it's a source folder"
mkdir "$unpacked_source"
tar -C "$unpacked_source" -xzf "$source_archive"
from_source=$(echo "$unpacked_source"/hello-*)
[[ ! -e $from_source/.git ]] || { echo "the source archive holds .git" >&2; exit 1; }
cmake -S "$from_source" -B "$from_source/build/dist/linux" -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_CXX_FLAGS=-O0 >/dev/null
(cd "$from_source" && unset HELLO_GOOGLETEST_MINGW &&
  french env CXX=clang++-22 CC=clang-22 CXXFLAGS="-O0 -g" LDFLAGS=-Wl,-z,relro \
    bash scripts/release.sh "${allow_dirty[@]}" >"$work/from_source.log" 2>&1) ||
  { cat "$work/from_source.log"; exit 1; }
for pair in linux/src/hello:src/hello windows/src/hello.exe:windows/src/hello.exe \
  windows/tests/conformance_test.exe:windows/tests/conformance_test.exe; do
  if ! cmp "$from_source/build/dist/${pair%%:*}" "$test_build/${pair#*:}"; then
    echo "${pair#*:}: built in another folder, from the source archive, it is other bytes" >&2
    exit 1
  fi
done
for archive in "$first"/dist/*-x86_64*; do
  cmp "$archive" "$from_source/dist/$(basename "$archive")" ||
    { echo "$(basename "$archive"): made from the source archive, it is other bytes" >&2; exit 1; }
done
cmp "$first/dist/BUILDINFO.txt" "$from_source/dist/BUILDINFO.txt"
# Its SHA256SUMS: the same lines, but for the source archive's, which it is.
if ! diff <(grep -v -- '-source\.tar\.gz$' "$first/dist/SHA256SUMS") "$from_source/dist/SHA256SUMS"; then
  echo "made from the source archive, SHA256SUMS has other lines than the source archive's" >&2
  exit 1
fi
echo "from the source archive, without git: the test build's programs, the same archives"

# ...and packaged again, later, in the second, from the test build's programs.
(cd "$second" && umask 022 && bash scripts/release.sh "${allow_dirty[@]}" --programs "${test_programs[@]}" \
  >"$work/second.log" 2>&1) || { cat "$work/second.log"; exit 1; }

# A tool that no Debian package holds, first on the PATH: BUILDINFO.txt could
# not name it, so the release stops.
mkdir "$work/elsewhere"
printf '#!/bin/sh\nexec /usr/bin/cmake "$@"\n' >"$work/elsewhere/cmake"
chmod +x "$work/elsewhere/cmake"
if (cd "$second" && PATH="$work/elsewhere:$PATH" bash scripts/release.sh "${allow_dirty[@]}" \
  --programs "${test_programs[@]}" >"$work/elsewhere.log" 2>&1); then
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

# In each archive: the build information, and notices that say what the
# Debian packages say of what its programs link in: checked against dpkg and
# the packages' copyright files here, not against the script that wrote them.
unpacked=$work/unpacked
mkdir "$unpacked"
for archive in "$first"/dist/*.zip; do unzip -q "$archive" -d "$unpacked"; done
tar -C "$unpacked" -xzf "$first"/dist/*-linux-x86_64.tar.gz
# A licence's part of an archive's notices, joined into one line: its
# copyright, the files it covers and its text.
section() { # archive folder, licence
  tr -d '\r' <"$unpacked/$1/THIRD-PARTY-NOTICES.txt" |
    awk -v heading="==== $2" '/^==== /{ inside = ($0 == heading) } inside' | tr -s ' \n' '  '
}
expect_notices() { # archive folder, licence ("" for the whole), what it must hold...
  local folder=$1 licence=$2 text
  shift 2
  if [[ -n $licence ]]; then
    text=$(section "$folder" "$licence")
  else
    text=$(tr -d '\r' <"$unpacked/$folder/THIRD-PARTY-NOTICES.txt" | tr -s ' \n' '  ')
  fi
  for expected in "$@"; do
    [[ $text == *"$expected"* ]] ||
      { echo "$folder: its notices do not give${licence:+ under $licence} \"$expected\"" >&2; exit 1; }
  done
}
check_archive() { # folder
  local folder=$unpacked/$1
  if ! diff -q <(tr -d '\r' <"$folder/BUILDINFO.txt") "$first/dist/BUILDINFO.txt" >/dev/null; then
    echo "$1: its BUILDINFO.txt is not the release's" >&2
    exit 1
  fi
  # What a distributor needs and nothing else: full licence texts, with no
  # pointers to files of a Debian machine.
  if grep -n -E 'common-licenses|Modula|Ada' "$folder/THIRD-PARTY-NOTICES.txt" >&2; then
    echo "$1: its notices point to Debian's files, or copy Debian's tables" >&2
    exit 1
  fi
  if [[ $1 == *windows* ]] && grep -n -r -F 'apt-get' "$folder" >&2; then
    echo "$1: Linux instructions in a Windows archive" >&2
    exit 1
  fi
  echo "$1: notices of $(grep -c '^==== ' "$folder/THIRD-PARTY-NOTICES.txt") licences, and BUILDINFO.txt"
}
version=$(sed -n '1s/^hello //p' "$first/dist/BUILDINFO.txt")
# The Linux archive speaks to a Linux user, not to a developer.
linux_readme=$unpacked/hello-$version-linux-x86_64/README.md
if ! grep -q -F 'bin/hello' "$linux_readme" || grep -q -F 'scripts/test.sh' "$linux_readme"; then
  echo "the Linux archive's README.md is not for its users" >&2
  exit 1
fi
windows=hello-$version-windows-x86_64
linux=hello-$version-linux-x86_64
for folder in "$linux" "$windows" "$windows-conformance"; do check_archive "$folder"; done
# The code of each library is that of the source package it was built from:
# for mingw-w64's GCC, the GCC it was built using.
built_using=$(dpkg-query -W -f='${Built-Using}' g++-mingw-w64-x86-64-win32 | sed 's/ (= / /; s/)$//')
linux_gcc=$(dpkg-query -W -f='${source:Package} ${source:Version}' libstdc++-12-dev)
for folder in "$windows" "$windows-conformance"; do
  expect_notices "$folder" "" "licence (SPDX): GPL-3.0-or-later WITH GCC-exception-3.1 source (Debian source package, version): $built_using"
  expect_notices "$folder" ZPL-2.1 "Copyright: 2009-2016 the mingw-w64 project" \
    "libkernel32.a: the import table of kernel32.dll" \
    "Redistributions in binary form must reproduce the accompanying copyright notice"
done
expect_notices "$linux" "" "licence (SPDX): GPL-3.0-or-later WITH GCC-exception-3.1 source (Debian source package, version): $linux_gcc" \
  "libc.so.6 (Debian package libc6, version 2.34 or later)"
expect_notices "$linux" "LGPL-2.1-or-later WITH GCC-exception-2.0-note" "Copyright (C) 1991-" "crt1.o" \
  "---- GCC-exception-2.0-note" "Note that people who make modified versions of this file" \
  "GNU LESSER GENERAL PUBLIC LICENSE"
# GoogleTest's number formatting brings in mingw-w64's gdtoa and printf,
# under licences of their own.
expect_notices "$windows-conformance" LicenseRef-mingw-w64-Lucent "Copyright: 1997-2001 Lucent Technologies" \
  "lib64_libmingwex_a-gdtoa.o" "mingw-w64-crt/gdtoa/gdtoa.c" "LUCENT DISCLAIMS ALL WARRANTIES"
expect_notices "$windows-conformance" LicenseRef-mingw-w64-David-Gay "2004, 2005 David M. Gay" \
  "lib64_libmingwex_a-strtodnrp.o" "THE AUTHOR DISCLAIMS ALL WARRANTIES"
expect_notices "$windows-conformance" LicenseRef-mingw-w64-Keith-Marshall "Copyright: Keith Marshall" \
  "lib64_libmingwex_a-mingw_pformat.o" "This is free software."
# Each archive's SBOM, validated by CycloneDX's own library, with package
# URLs and the SPDX expressions (its own and the notices') checked, names its
# program by the hash of the file the archive holds, only the tools that made
# that archive's programs, and, for bin/hello, the system's C library it
# needs and does not contain.
"$source_dir/tests/npm_tool.sh" "$source_dir/tests/sbom" "$test_build/sbom-validator" validate.cjs \
  "$unpacked"/*/sbom.cdx.json
sbom_says() { # archive folder, Python expression over the SBOM "bom" that must hold
  /usr/bin/python3 -c 'import json, sys
bom = json.load(open(sys.argv[1]))
tools = {t["name"] for t in bom["metadata"]["tools"]["components"]}
sys.exit(0 if eval(sys.argv[2]) else 1)' "$unpacked/$1/sbom.cdx.json" "$2" ||
    { echo "$1: its SBOM does not hold: $2" >&2; exit 1; }
}
sbom_says "$linux" '"g++-12" in tools and not any("mingw" in t or t in ("zip", "wine64") for t in tools)'
sbom_says "$linux" '[(c["name"], c.get("scope"), [p["value"] for p in c["properties"] if p["name"] == "hello:minimum-version"]) for c in bom["components"] if c["name"] == "libc6"] == [("libc6", "required", ["2.34"])]'
sbom_says "$linux" 'not any(c["name"] == "libc6" for p in bom["components"] for c in p.get("components", []))'
for folder in "$windows" "$windows-conformance"; do
  sbom_says "$folder" '"g++-mingw-w64-x86-64-win32" in tools and not any(t in ("g++-12", "tar") for t in tools)'
done
# The serial number follows the content: the same SBOM for the same bytes
# (the second release's, above), another for another program.
cp "$unpacked/$linux/bin/hello" "$work/changed"
printf x >>"$work/changed"
echo g++-12 >"$work/tools"
serial() { # program
  /usr/bin/python3 "$source_dir/scripts/sbom.py" v c 0 a "$work/tools" \
    "bin/hello=$1=$work/derived.json" | sed -n 's/.*"serialNumber": "\(.*\)".*/\1/p'
}
/usr/bin/python3 "$source_dir/scripts/notices.py" derive "$test_build/src/hello.map" \
  >"$work/derived.json"
[[ $(serial "$unpacked/$linux/bin/hello") == "$(serial "$unpacked/$linux/bin/hello")" &&
  $(serial "$unpacked/$linux/bin/hello") != "$(serial "$work/changed")" ]] ||
  { echo "the SBOM's serial number does not follow its content" >&2; exit 1; }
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
"$source_dir/scripts/on_terminal.sh" --input /dev/null "$source_dir/scripts/wine.sh" "$HELLO_WINE_PREFIX" \
  "$conformance" >"$work/terminal.out" || status=$?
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
