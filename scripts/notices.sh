#!/bin/bash
# The licence notices of what a program links in, derived from its link map
# (GNU ld's -Map, which the build writes beside each program as PROGRAM.map):
#   scripts/notices.sh linked MAP
#       one line per library file linked in from outside this project:
#       "PACKAGE FILE", PACKAGE being the Debian package that holds FILE or,
#       for a library built here, the one that holds its source
#   scripts/notices.sh write TITLE NAME=MAP...
#       the THIRD-PARTY-NOTICES.txt of an archive holding the programs NAME:
#       what each links, then the licence of each package, taken from its
#       Debian copyright file
# A file linked in that no package accounts for, or a package without a
# copyright file, is an error: a program must not ship without its notices.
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

write() {
  local title=$1 program map packages
  shift
  echo "Third-party notices: $title"
  echo
  echo "The programs below contain code of these libraries, linked in statically,"
  echo "each under the licence that follows. Each comes from the Debian 12 package"
  echo "named, built from the Debian source package and version named, which is"
  echo "its exact source (apt-get source NAME=VERSION fetches it)."
  declare -A seen=()
  for program in "$@"; do
    map=${program#*=}
    program=${program%%=*}
    echo
    echo "$program links in:"
    linked "$map" >"$work/linked"
    cut -d ' ' -f 1 "$work/linked" | LC_ALL=C sort -u >"$work/packages"
    while read -r package; do
      seen[$package]=1
      echo "  $(dpkg-query -W -f='${Package} ${Version}' "$package"), from source" \
        "$(dpkg-query -W -f='${source:Package} ${source:Version}' "$package"):"
      grep "^$package " "$work/linked" | cut -d ' ' -f 2- | xargs -d '\n' -n 1 basename |
        LC_ALL=C sort -u | paste -s -d ' ' | fold -s -w 72 | sed 's/^/    /; s/ *$//'
    done <"$work/packages"
  done
  # One copy of each licence text: packages of one source share theirs.
  packages=$(printf '%s\n' "${!seen[@]}" | LC_ALL=C sort)
  for package in $packages; do
    copyright=/usr/share/doc/$package/copyright
    [[ -f $copyright ]] || fail "no notice for $package: $copyright is missing"
    echo "$(sha256sum <"$copyright" | cut -c 1-64) $package"
  done | LC_ALL=C sort -k 1,1 -k 2,2 | awk '
    $1 != last { if (names) print names; names = $2; last = $1; next }
    { names = names " " $2 }
    END { if (names) print names }' | LC_ALL=C sort >"$work/groups"
  while read -r -a group; do
    echo
    echo "==== ${group[*]}"
    echo
    cat "/usr/share/doc/${group[0]}/copyright"
  done <"$work/groups"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case ${1:-} in
linked) (($# == 2)) || fail "usage: scripts/notices.sh linked MAP"; linked "$2" ;;
write) (($# >= 3)) || fail "usage: scripts/notices.sh write TITLE NAME=MAP..."; shift; write "$@" ;;
*) fail "usage: scripts/notices.sh linked MAP | write TITLE NAME=MAP..." ;;
esac
