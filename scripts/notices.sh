#!/bin/bash
# The licence notices of what a program links in, derived from its link map
# (GNU ld's -Map, which the build writes beside each program as PROGRAM.map):
#   scripts/notices.sh linked MAP
#       one line per library file linked in from outside this project:
#       "PACKAGE FILE", PACKAGE being the Debian package that holds FILE or,
#       for a library built here, the one that holds its source
#   scripts/notices.sh rows MAP
#       one line per library linked in, tab-separated: what it is, its
#       licence as an SPDX expression, its Debian source package and version,
#       and its Debian package, version and architecture
#       (packaging/licences.tsv gives the first two)
#   scripts/notices.sh write VERSION TITLE NAME=MAP...
#       the THIRD-PARTY-NOTICES.txt of an archive of release VERSION holding
#       the programs NAME: a table of what each links in, then the full text
#       of each licence named (packaging/licence-texts.tsv says from where)
# A file linked in that no package accounts for, a package whose licence is
# not known, or a licence without its text, is an error: a program must not
# ship without its notices.
set -euo pipefail
shopt -s inherit_errexit

fail() {
  echo "notices: $*" >&2
  exit 1
}

# The files of a link map that put code into the program: every object file
# loaded whole, and every archive that gave a member. Relative paths are the
# project's own objects and libraries. A map of another layout than GNU ld's,
# or one that names no archive member, is not read on a guess: every program
# here takes members of the C and C++ libraries.
linked_files() {
  [[ -f $1 ]] || fail "no link map $1"
  if [[ $(head -n 1 "$1") != "Archive member included to satisfy reference by file (symbol)" ]] ||
    ! grep -q -x "Linker script and memory map" "$1"; then
    fail "$1 is not a link map of GNU ld's layout, the one this reads"
  fi
  # A member's line starts with its archive's path, up to the first ".a(";
  # a LOAD line names an object file whole, spaces and all.
  awk '
    /^Archive member included to satisfy reference by file/ { members = 1; next }
    /^(Discarded input sections|Memory Configuration|Allocating common symbols|Merging program properties)/ { members = 0 }
    members && /^[^ \t]/ { at = index($0, ".a("); if (at) print substr($0, 1, at + 1); next }
    /^LOAD / { file = substr($0, 6); if (file ~ /\.o(bj)?$/) print file }
  ' "$1" >"$work/all"
  grep -q '\.a$' "$work/all" || fail "$1 names no archive member: a link map of nothing linked in"
  grep '^/' "$work/all" | LC_ALL=C sort -u || true
}

# The first of the packages dpkg names as a file's owners ("a:amd64, b"),
# without its architecture.
first_package() {
  local first=${1%%, *}
  echo "${first%%:*}"
}

# The Debian package of each file, as "PACKAGE FILE" lines: the package that
# holds it or, for a library built here, the one that holds the source its
# CMake build was configured from. One question to dpkg for all the files,
# as each question reads its whole database.
linked() {
  local file path folder source owner
  declare -A real=() owners=()
  linked_files "$1" >"$work/files"
  while read -r file; do real[$file]=$(readlink -f "$file"); done <"$work/files"
  ((${#real[@]} > 0)) || return 0
  # dpkg may know a file by its path without /usr, where /lib is a link.
  while IFS= read -r owner; do
    owners[${owner#*: }]=$(first_package "${owner%%: *}")
  done < <(printf '%s\n' "${real[@]}" "${real[@]#/usr}" | LC_ALL=C sort -u |
    xargs -d '\n' dpkg-query -S 2>/dev/null || true)
  while read -r file; do
    path=${real[$file]}
    if [[ -n ${owners[$path]:-} || -n ${owners[${path#/usr}]:-} ]]; then
      echo "${owners[$path]:-${owners[${path#/usr}]}} $file"
      continue
    fi
    folder=$(dirname "$path")
    while [[ $folder != / && ! -f $folder/CMakeCache.txt ]]; do folder=$(dirname "$folder"); done
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$folder/CMakeCache.txt" 2>/dev/null || true)
    if [[ -n $source ]] && owner=$(dpkg-query -S "$source" 2>/dev/null); then
      echo "$(first_package "${owner%%: *}") $file"
      continue
    fi
    fail "no notice for $file: no Debian package holds it or the source it was built from"
  done <"$work/files"
}

# A package's row of packaging/licences.tsv: library, licence, evidence.
licence_row() {
  awk -F '\t' -v package="$1" '$1 == package { print $2 "\t" $3 "\t" $4; found = 1 }
    END { exit !found }' "$top/packaging/licences.tsv"
}

# The full text of a licence or exception, from where
# packaging/licence-texts.tsv says.
licence_text() {
  local id=$1 kind path first last
  IFS=$'\t' read -r kind path first last < <(awk -F '\t' -v id="$id" \
    '$1 == id { print $2 "\t" $3 "\t" $4 "\t" $5 }' "$top/packaging/licence-texts.tsv") ||
    fail "no text known for $id: add it to packaging/licence-texts.tsv"
  case $kind in
  file) cat "$path" ;;
  ours) cat "$top/$path" ;;
  dep5)
    awk -v name="License: $first" '
      $0 == name { getline; if ($0 ~ /^ /) { inside = 1 } }
      inside && /^ / { line = substr($0, 2); print (line == "." ? "" : line); next }
      inside { exit }' "$path"
    ;;
  section) awk -v first="$first" -v last="$last" '
      $0 == first { inside = 1 }
      inside { print }
      inside && index($0, last) { exit }' "$path" ;;
  *) fail "packaging/licence-texts.tsv: $id: no such kind $kind" ;;
  esac >"$work/text"
  [[ -s $work/text ]] || fail "no text for $id in $path"
  cat "$work/text"
}

# The shared libraries that the ELF program beside a link map needs: not
# contained in it. (A Windows program needs the system's DLLs only.)
dynamic_libraries() {
  local program=${1%.map}
  head -c 4 "$program" | cmp -s - <(printf '\177ELF') || return 0
  readelf -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort -u
}

# The rows of the notices' table for a program's link map, tab-separated:
# library, licence, Debian source package, its version, Debian package, its
# version and architecture. A package with no licence in
# packaging/licences.tsv, or whose copyright file no longer holds the line
# given there, stops it.
rows() {
  local package library licence evidence copyright
  linked "$1" >"$work/linked"
  cut -d ' ' -f 1 "$work/linked" | LC_ALL=C sort -u >"$work/packages"
  while read -r package; do
    IFS=$'\t' read -r library licence evidence < <(licence_row "$package") ||
      fail "no licence known for $package, which $1 links in: add it to" \
        "packaging/licences.tsv, from /usr/share/doc/$package/copyright"
    copyright=/usr/share/doc/$package/copyright
    grep -q -F -- "$evidence" "$copyright" ||
      fail "$copyright no longer holds \"$evidence\": check $package's licence in packaging/licences.tsv"
    printf '%s\t%s\t%s\n' "$library" "$licence" "$(dpkg-query -W \
      -f='${source:Package}\t${source:Version}\t${Package}\t${Version}\t${Architecture}' "$package")"
  done <"$work/packages"
}

write() {
  local version=$1 title=$2 program map
  shift 2
  echo "Third-party notices: $title"
  echo
  echo "Each program below contains code of the libraries listed under it, linked in"
  echo "statically, each under the licence named there as an SPDX expression. The"
  echo "exact source of each is the Debian source package named, at the version"
  echo "named. The full text of every licence and exception named follows, once."
  echo "hello's own code is under the MIT licence, in the LICENSE file beside this one; its"
  echo "source is hello-$version-source.tar.gz, published beside this archive."
  : >"$work/all_rows"
  for program in "$@"; do
    map=${program#*=}
    program=${program%%=*}
    rows "$map" | LC_ALL=C sort -u >"$work/rows"
    cat "$work/rows" >>"$work/all_rows"
    echo
    echo "$program"
    {
      printf 'Library\tLicence (SPDX)\tSource: Debian source package, version\n'
      cut -f 1-4 "$work/rows" | awk -F '\t' '{ print $1 "\t" $2 "\t" $3 " " $4 }'
    } | awk -F '\t' '
      { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
      END { for (r = 1; r <= NR; r++) printf "  %-" width[1] "s  %-" width[2] "s  %s\n", cell[r, 1], cell[r, 2], cell[r, 3] }'
    dynamic_libraries "$map" >"$work/dynamic"
    if [[ -s $work/dynamic ]]; then
      echo "  It uses, linked dynamically and not contained in it, the C library of the"
      echo "  system it runs on: $(paste -s -d ' ' "$work/dynamic")."
    fi
  done
  # Each licence and exception named, by its SPDX identifier.
  cut -f 2 "$work/all_rows" | tr -s ' ()' '\n' | grep -v -x -E 'AND|OR|WITH|' |
    LC_ALL=C sort -u >"$work/ids"
  while read -r id; do
    echo
    echo "==== $id"
    echo
    licence_text "$id"
  done <"$work/ids"
}

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case ${1:-} in
linked) (($# == 2)) || fail "usage: scripts/notices.sh linked MAP"; linked "$2" ;;
write) (($# >= 4)) || fail "usage: scripts/notices.sh write VERSION TITLE NAME=MAP..."; shift; write "$@" ;;
rows) (($# == 2)) || fail "usage: scripts/notices.sh rows MAP"; rows "$2" ;;
*) fail "usage: scripts/notices.sh linked MAP | rows MAP | write VERSION TITLE NAME=MAP..." ;;
esac
