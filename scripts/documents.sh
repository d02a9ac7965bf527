#!/bin/bash
# Makes the documents that are installed beside a program, in a folder of
# the build's, for `cmake --install` to copy (the build runs this whenever
# the program is linked anew, or what the documents are made from changes):
#   scripts/documents.sh linux|windows|conformance FOLDER PROGRAM VERSION_DIR
# PROGRAM is the program built, its link map beside it (PROGRAM.map), from
# which scripts/notices.py derives the notices of what it links in;
# VERSION_DIR holds the build's version.h. Into FOLDER:
#   linux        README.md, for the installed program's users; README-archive.md,
#                for those of the Linux archive, which holds the installation
#   windows      README.txt, LICENSE.txt, CHANGELOG.txt: text for Notepad,
#                with CR LF line ends and .txt names
#   conformance  HOWTO.txt, with the usage the conformance test prints (the
#                one text, tests/conformance/usage.txt); LICENSE.txt
# and for each THIRD-PARTY-NOTICES.txt, with derived.json, what the notices
# were derived from, for the release's SBOM. When they cannot be derived
# (no Debian package database, a link map of another linker), this says why
# in one line and writes that line into notices-missing.txt instead, and the
# build goes on; `cmake --install` then installs nothing. The stamp .made
# comes last.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
(($# == 4)) || { echo "usage: scripts/documents.sh linux|windows|conformance FOLDER PROGRAM VERSION_DIR" >&2; exit 2; }
kind=$1 folder=$2 program=$3 version_dir=$4
top=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
defined() { sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$version_dir/version.h"; }
version=$(defined HELLO_VERSION)
commit=$(defined HELLO_COMMIT)
mkdir -p "$folder"
rm -f "$folder/.made"
fill_in() { "$top/scripts/fill_in.sh" "$1" "$version" "$commit"; }
crlf() { sed 's/\r$//; s/$/\r/'; }

case $kind in
linux)
  fill_in "$top/packaging/README-installed.md" >"$folder/README.md"
  fill_in "$top/packaging/README-linux.md" >"$folder/README-archive.md"
  title="hello $version, Linux x86-64" licence=LICENSE
  ;;
windows)
  fill_in "$top/packaging/README-windows.txt" | crlf >"$folder/README.txt"
  crlf <"$top/LICENSE" >"$folder/LICENSE.txt"
  # The changelog as plain text: no Markdown links, code marks or heading
  # marks; headings underlined.
  sed -E 's/`//g; s/\[([^]]*)\]\(([^)]*)\)/\1 (\2)/g; s/^(#+) \[([^]]*)\]/\1 \2/' "$top/CHANGELOG.md" |
    awk '/^# / { t = substr($0, 3); print t; gsub(/./, "=", t); print t; next }
         /^## / { t = substr($0, 4); print t; gsub(/./, "-", t); print t; next }
         /^### / { print substr($0, 5) ":"; next }
         { print }' | crlf >"$folder/CHANGELOG.txt"
  title="hello $version, Windows x86-64" licence=LICENSE.txt
  ;;
conformance)
  # The usage, indented as the text quotes it, where @USAGE@ stands.
  fill_in "$top/packaging/HOWTO-conformance.txt" |
    awk -v usage="$top/tests/conformance/usage.txt" \
      '$0 == "@USAGE@" { while ((getline line <usage) > 0) print (line == "" ? "" : "    " line); next } { print }' |
    crlf >"$folder/HOWTO.txt"
  crlf <"$top/LICENSE" >"$folder/LICENSE.txt"
  title="hello $version conformance test, Windows x86-64" licence=LICENSE.txt
  ;;
*)
  echo "documents: no such kind of program: $kind" >&2
  exit 2
  ;;
esac

# The notices: all of them, or a line that says why there are none.
rm -f "$folder/THIRD-PARTY-NOTICES.txt" "$folder/derived.json" "$folder/notices-missing.txt"
name=$(basename -- "$program")
[[ $kind != linux ]] || name=bin/$name
notices() { /usr/bin/python3 "$top/scripts/notices.py" "$@" 2>"$folder/notices.err"; }
if notices derive "$program.map" >"$folder/derived.json.new" &&
  notices write --title "$title" --licence-file "$licence" \
    --source "its source is hello $version, commit $commit: hello-$version-source.tar.gz where the release is published, or the hello repository at that commit." \
    "$name=$folder/derived.json.new" >"$folder/notices.new"; then
  if [[ $kind == linux ]]; then
    mv "$folder/notices.new" "$folder/THIRD-PARTY-NOTICES.txt"
  else
    crlf <"$folder/notices.new" >"$folder/THIRD-PARTY-NOTICES.txt"
  fi
  mv "$folder/derived.json.new" "$folder/derived.json"
else
  # The last line says why: scripts/notices.py's own, or Python's.
  why=$(grep -v '^[[:space:]]*$' "$folder/notices.err" | tail -n 1)
  echo "${why:-scripts/notices.py failed, and said nothing}" >"$folder/notices-missing.txt"
  echo "hello: no THIRD-PARTY-NOTICES.txt for $name, so cmake --install will install nothing: ${why:-scripts/notices.py failed}" >&2
fi
rm -f "$folder/notices.err" "$folder/notices.new" "$folder/derived.json.new"
# The stamp names the program it was made for.
printf %s "$program" >"$folder/.made"
