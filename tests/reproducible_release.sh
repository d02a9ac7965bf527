#!/bin/bash
# The release is reproducible, and holds wherever it runs. It is packaged
# from the test build's programs, in a clone of the source in a folder
# named with a space and an apostrophe, reached through a symbolic link,
# with git set to another umask for archives, and no HOME. Then reprotest
# builds it again from its own source archive, unpacked, without git, and varies
# what it can between the two: the time (faketime), the time zone, the
# locale (French), the umask, the build path, the user (nobody) and HOME,
# the host name, the kernel's name, the processors, and the environment's
# compiler, flags, archivers' options and CDPATH; a build folder configured
# before with clang and -O0 is there too. The archives, BUILDINFO.txt and
# SHA256SUMS's lines for them, and the programs, which must be the test
# build's bytes, must be the same; where they are not, diffoscope says
# where. (The order of a folder's entries cannot be varied with the user:
# disorderfs needs FUSE, which only root has here.) A difference planted in
# a document must fail the same way, diffoscope naming it. The source
# archive made in another clone is the same bytes. Every archive holds
# BUILDINFO.txt, notices that name what their programs link in with the
# licences, copyright and sources the Debian packages give, and an SBOM
# that CycloneDX's library validates, with only its own tools. The Windows
# texts are as their readers take them, and the conformance test, unzipped
# as Explorer does in a folder named in Cyrillic and with an accent, names
# it whole. Also: a tree with uncommitted changes is refused, and so is a
# tool that no Debian package holds, and attributes that would change the
# source archive, and a SOURCE_DATE_EPOCH that no archive can hold, each
# before anything is built.
#   reproducible_release.sh SOURCE_DIR TEST_BUILD_DIR
# HELLO_WINE_PREFIX is passed on to the release. What reprotest's other user
# reads and writes is in folders it can enter, wherever the clone is.
set -euo pipefail
source_dir=$1 test_build=$2
"$source_dir/scripts/install_missing.sh" --no-recommends reprotest:reprotest faketime:faketime \
  diffoscope-minimal:diffoscope disorderfs:disorderfs sudo:sudo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# reprotest's other user goes through it.
chmod 0711 "$work"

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
first="$work/it's the first/a"
second=$work/second/deeper/b
copy "$first"
copy "$second"

# Refused, each before anything is built: uncommitted changes; the
# repository's own attributes, which would change its source archive; a
# tool that no Debian package holds, first on the PATH, which BUILDINFO.txt
# could not name; a SOURCE_DATE_EPOCH that no archive's entries can hold.
refused() { # what, the reason it must give, release.sh's options...
  local what=$1 reason=$2
  shift 2
  if (cd "$second" && bash scripts/release.sh "$@" >"$work/refused.log" 2>&1); then
    echo "released: $what" >&2
    exit 1
  fi
  grep -q -F -- "$reason" "$work/refused.log" || { cat "$work/refused.log" >&2; exit 1; }
  [[ ! -e $second/build/dist ]] || { echo "built before it refused: $what" >&2; exit 1; }
}
cp "$second/README.md" "$work/README.md"
echo "a change" >>"$second/README.md"
refused "a tree with uncommitted changes" "uncommitted changes"
cp "$work/README.md" "$second/README.md"
echo "README.md export-ignore" >"$second/.git/info/attributes"
refused "with attributes that change the source archive" "info/attributes sets attributes" \
  "${allow_dirty[@]}"
rm "$second/.git/info/attributes"
mkdir "$work/elsewhere"
printf '#!/bin/sh\nexec /usr/bin/cmake "$@"\n' >"$work/elsewhere/cmake"
chmod +x "$work/elsewhere/cmake"
PATH="$work/elsewhere:$PATH" refused "with a cmake that no package holds" \
  "no Debian package holds $work/elsewhere/cmake" "${allow_dirty[@]}"
# A time that no zip entry can hold: 1970, or after 2107 (the last odd
# second of 2107, which zip rounds up, included); one a shell reads as octal.
for time in 0 4354819199 017777777777; do
  SOURCE_DATE_EPOCH=$time refused "dated $time" "not a time from 1980 to 2107" "${allow_dirty[@]}"
done

# Packaged from the test build's programs, through a symbolic link to the
# clone, with git's archives set to another umask, and no HOME.
test_programs=("$test_build/src/hello" "$test_build/windows/src/hello.exe"
  "$test_build/windows/tests/conformance_test.exe")
ln -s "$first" "$work/link"
git -C "$first" config tar.umask 0077
(cd "$work/link" && env -u HOME bash scripts/release.sh "${allow_dirty[@]}" --programs "${test_programs[@]}" \
  >"$work/first.log" 2>&1) || { cat "$work/first.log"; exit 1; }
source_archive=$(echo "$first"/dist/hello-*-source.tar.gz)
[[ -f $source_archive ]] || { echo "the release has no source archive" >&2; exit 1; }
# ...and made again in the other clone, plainly: the same source archive.
(cd "$second" && bash scripts/release.sh "${allow_dirty[@]}" --programs "${test_programs[@]}" \
  >"$work/second.log" 2>&1) || { cat "$work/second.log"; exit 1; }
cmp "$source_archive" "$second/dist/$(basename "$source_archive")" ||
  { echo "the source archive made in another clone is other bytes" >&2; exit 1; }

# Built again by reprotest, from the source archive, unpacked, without git
# (in a folder of reprotest's: it takes no path with a space), with a build
# folder configured before with
# clang and -O0 (which the release must configure afresh), and GoogleTest
# for Windows the test build's: compared with the release above, to which
# the test build's programs are added, and its SHA256SUMS without the
# source archive's line (made from that archive, the release makes no
# other).
folder=$work/source
mkdir "$folder"
tar -C "$folder" -xzf "$source_archive"
from_source=$(echo "$folder"/hello-*)
[[ ! -e $from_source/.git ]] || { echo "the source archive holds .git" >&2; exit 1; }
cmake -S "$from_source" -B "$from_source/build/dist/linux" -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_CXX_FLAGS=-O0 >/dev/null
# Unedited, it is the version it names; edited, it says so, as a checkout's
# uncommitted changes do.
if ((${#allow_dirty[@]} == 0)) && [[ $(bash "$from_source/scripts/version.sh" | cut -d ' ' -f 1) == *+dirty ]]; then
  echo "the source archive, as unpacked, is marked +dirty" >&2
  exit 1
fi
mkdir "$work/edited"
tar -C "$work/edited" -xzf "$source_archive"
edited=$(echo "$work/edited"/hello-*)
echo "a change" >>"$edited/README.md"
[[ $(bash "$edited/scripts/version.sh" | cut -d ' ' -f 1) == *+dirty ]] ||
  { echo "an edited source archive's version is not marked +dirty" >&2; exit 1; }
control=$work/control/source-root
mkdir -p "$control/dist" "$control/build/dist/linux/src" "$control/build/dist/windows/src" \
  "$control/build/dist/windows/tests"
cp "$first"/dist/*-x86_64* "$first/dist/BUILDINFO.txt" "$control/dist/"
grep -v -- '-source\.tar\.gz$' "$first/dist/SHA256SUMS" >"$control/dist/SHA256SUMS"
cp "$test_build/src/hello" "$control/build/dist/linux/src/"
cp "$test_build/windows/src/hello.exe" "$control/build/dist/windows/src/"
cp "$test_build/windows/tests/conformance_test.exe" "$control/build/dist/windows/tests/"
artifacts="dist/*-x86_64* dist/BUILDINFO.txt dist/SHA256SUMS build/dist/linux/src/hello build/dist/windows/src/hello.exe build/dist/windows/tests/conformance_test.exe"
# reprotest, varying all it can here. The other user makes a Wine prefix of
# its own in the build, and writes its temporary files in a folder of the
# run's, whatever TMPDIR its user may write; the French locale is made for
# the run, where that user can read it; the environment's values are
# patterns to reprotest. reprotest asks sudo for "-h localhost", which Debian
# 12's sudo takes only to list privileges: a sudo of the test's leaves it
# out.
locales=$("$source_dir/tests/support/french_locale.sh" "$work/locales")
mkdir -m 1777 "$work/tmp"
mkdir "$work/bin"
# shellcheck disable=SC2016 # the words of the script it writes
printf '#!/bin/sh\n[ "$1" != -h ] || shift 2\nexec /usr/bin/sudo "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
vary() { # reprotest's arguments after its options...
  PATH=$work/bin:$PATH LOCPATH=$locales TMPDIR=$work/tmp env -u HELLO_WINE_PREFIX reprotest --min-cpus=2 \
    --vary=+all,-fileordering,user_group.available+=nobody:nogroup,domain_host.use_sudo=1 \
    --vary='locales.locale+=fr_FR.UTF-8,time.faketimes+=2031-07-14 13:14:15' \
    --vary='environment.variables+=CXX=clang\+\+-22;CC=clang-22;CXXFLAGS=-O0 -g;LDFLAGS=-s;GZIP=--rsyncable;TAR_OPTIONS=--owner=4242;ZIPOPT=-0;CDPATH=\.:~' \
    "$@"
}
# reprotest ends with 1 when the builds differ, and otherwise when it could
# not make them: which, its account says.
status=0
vary --control-build "$work/control" -c "bash scripts/release.sh ${allow_dirty[*]}" \
  "$from_source" "$artifacts" -- null >"$work/reprotest.log" 2>&1 || status=$?
if ((status == 1)); then
  cat "$work/reprotest.log"
  echo "built again by reprotest, from the source archive, the release differs (above)" >&2
  exit 1
elif ((status != 0)); then
  tail -n 40 "$work/reprotest.log"
  echo "reprotest could not build the release again here (status $status): not a difference" \
    "between two builds, but reprotest's own trouble, or the build's, which its account above" \
    "names (a user it cannot switch to, a folder it cannot write...)" >&2
  exit 1
fi
echo "from the source archive, by reprotest: the test build's programs, the same archives"

# A difference planted in a document: reprotest fails, and diffoscope names
# the document and shows its lines.
planted=$work/planted
mkdir "$planted"
if vary -c 'mkdir -p dist && date -u +%FT%T >dist/NOTES.txt' "$planted" dist/NOTES.txt -- null \
  >"$work/planted.log" 2>&1; then
  echo "reprotest found no difference in a document that holds the date" >&2
  exit 1
fi
if ! grep -q -E '\+\+\+ .*/dist/NOTES\.txt$' "$work/planted.log" ||
  ! grep -q -E '[│ ]\+[0-9]{4}-[0-9]{2}-[0-9]{2}T' "$work/planted.log"; then
  cat "$work/planted.log" >&2
  echo "diffoscope did not name the document that differs, nor show its lines" >&2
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
# BUILDINFO.txt: only what it describes, and every package whose files went
# into the bytes: the kernel's headers, mingw-w64's own headers.
buildinfo=$first/dist/BUILDINFO.txt
for expected in "linux-libc-dev:amd64 " "mingw-w64-common " "compiled with: -O3 -DNDEBUG "; do
  grep -q -F -- "$expected" "$buildinfo" || { echo "BUILDINFO.txt names no \"$expected\"" >&2; exit 1; }
done
if grep -n -i 'installing' "$buildinfo" >&2; then
  echo "BUILDINFO.txt holds what it does not describe" >&2
  exit 1
fi

# In each archive: the build information, and notices that say what the
# Debian packages say of what its programs link in: checked against dpkg and
# the packages' copyright files here, not against the script that wrote them.
unpacked=$work/unpacked
mkdir "$unpacked"
for archive in "$first"/dist/*.zip; do unzip -q "$archive" -d "$unpacked"; done
tar -C "$unpacked" -xzf "$first"/dist/*-linux-x86_64.tar.gz
version=$(sed -n '1s/^hello //p' "$buildinfo")
windows=hello-$version-windows-x86_64
linux=hello-$version-linux-x86_64
notices_of() { # archive folder
  if [[ $1 == "$linux" ]]; then
    echo "$unpacked/$1/share/doc/hello/THIRD-PARTY-NOTICES.txt"
  else
    echo "$unpacked/$1/THIRD-PARTY-NOTICES.txt"
  fi
}
# A licence's part of an archive's notices, joined into one line: its
# copyright, the files it covers and its text.
section() { # archive folder, licence
  tr -d '\r' <"$(notices_of "$1")" |
    awk -v heading="==== $2" '/^==== /{ inside = ($0 == heading) } inside' | tr -s ' \n' '  '
}
expect_notices() { # archive folder, licence ("" for the whole), what it must hold...
  local folder=$1 licence=$2 text
  shift 2
  if [[ -n $licence ]]; then
    text=$(section "$folder" "$licence")
  else
    text=$(tr -d '\r' <"$(notices_of "$folder")" | tr -s ' \n' '  ')
  fi
  for expected in "$@"; do
    [[ $text == *"$expected"* ]] ||
      { echo "$folder: its notices do not give${licence:+ under $licence} \"$expected\"" >&2; exit 1; }
  done
}
check_archive() { # folder
  local folder=$unpacked/$1 notices
  notices=$(notices_of "$1")
  if ! diff -q <(tr -d '\r' <"$folder/BUILDINFO.txt") "$buildinfo" >/dev/null; then
    echo "$1: its BUILDINFO.txt is not the release's" >&2
    exit 1
  fi
  # What a distributor needs and nothing else: full licence texts, with no
  # pointers to files of a Debian machine.
  if grep -n -E 'common-licenses|Modula|Ada' "$notices" >&2; then
    echo "$1: its notices point to Debian's files, or copy Debian's tables" >&2
    exit 1
  fi
  if [[ $1 == *windows* ]] && grep -n -r -F 'apt-get' "$folder" >&2; then
    echo "$1: Linux instructions in a Windows archive" >&2
    exit 1
  fi
  echo "$1: notices of $(grep -c '^==== ' "$notices") licences, and BUILDINFO.txt"
}
# The Linux archive speaks to a Linux user, not to a developer: its own
# README at the top, the installed program's where it is installed.
for readme in "$unpacked/$linux/README.md" "$unpacked/$linux/share/doc/hello/README.md"; do
  if ! grep -q -F 'THIRD-PARTY-NOTICES.txt' "$readme" || grep -q -F 'scripts/test.sh' "$readme"; then
    echo "$readme is not for the Linux archive's users" >&2
    exit 1
  fi
done
for folder in "$linux" "$windows" "$windows-conformance"; do check_archive "$folder"; done
# The code of each library is that of the source package it was built from:
# for mingw-w64's GCC, the GCC it was built using.
built_using=$(dpkg-query -W -f='${Built-Using}' g++-mingw-w64-x86-64-win32 | sed 's/ (= / /; s/)$//')
linux_gcc=$(dpkg-query -W -f='${source:Package} ${source:Version}' libstdc++-12-dev:amd64)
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
# The serial number follows the content: the same SBOM for the same bytes,
# another for another program.
mkdir -p "$work/same/bin" "$work/changed/bin"
cp "$unpacked/$linux/bin/hello" "$work/same/bin/"
cp "$unpacked/$linux/bin/hello" "$work/changed/bin/"
printf x >>"$work/changed/bin/hello"
serial() { # archive folder
  /usr/bin/python3 "$source_dir/scripts/provenance.py" -- v c 0 "$1" bin/hello "$test_build/src/hello" >/dev/null &&
    sed -n 's/.*"serialNumber": "\(.*\)".*/\1/p' "$1/sbom.cdx.json"
}
[[ $(serial "$work/same") == "$(serial "$work/same")" && $(serial "$work/same") != "$(serial "$work/changed")" ]] ||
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
wine() { "$source_dir/scripts/wine.sh" "$HELLO_WINE_PREFIX" "$@"; }
wine "$unpacked/$windows-conformance/conformance_test.exe" '/?' </dev/null | tr -d '\r' |
  sed 's/^./    &/' >"$work/usage"
if ! grep -q -F 'Usage: .\conformance_test.exe' "$work/usage" ||
  ! diff <(tr -d '\r' <"$unpacked/$windows-conformance/HOWTO.txt" | sed -n '/^    Usage: /,$p') "$work/usage"; then
  echo "HOWTO.txt does not end with the usage that conformance_test.exe /? prints" >&2
  exit 1
fi
if grep -n -E '`|\]\(|^#' "$unpacked/$windows/CHANGELOG.txt"; then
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
conformance="$folder/$windows-conformance/$windows-conformance/conformance_test.exe"
hello="$folder/$windows/$windows/hello.exe"
windows_path() { echo "Z:${1//\//\\}"; }
# Joined into one line: a terminal wraps long ones.
expect() { # what, file, text
  sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$2" | tr -d '\r\n' | grep -q -F "$3" ||
    { echo "$1: no \"$3\" in:" >&2; cat "$2" >&2; exit 1; }
}
status=0
"$source_dir/tests/support/on_terminal.sh" --input /dev/null "$source_dir/scripts/wine.sh" "$HELLO_WINE_PREFIX" \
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
