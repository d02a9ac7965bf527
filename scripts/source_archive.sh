#!/bin/bash
# Makes the source archive of the checked-out commit, for the release:
#   scripts/source_archive.sh FILE
# The commit as git archives it, under hello-VERSION/ (with uncommitted
# changes, they are in a commit of their own, dated SOURCE_DATE_EPOCH or
# the commit's time), its files dated by that commit; and two files more:
# VERSION ("VERSION COMMIT TIME", scripts/version.sh's), from which a build
# without git takes its version, and MANIFEST.sha256, the checksums of the
# archive's files, by which it tells a file changed since. The same bytes
# whatever git is set to: the settings that shape an archive are given here,
# over the user's and the repository's; the repository's own info/attributes
# could still change it (leave files out, rewrite them), so none may be set.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
unset CDPATH
(($# == 1)) || { echo "usage: scripts/source_archive.sh FILE" >&2; exit 2; }
case $1 in /*) file=$1 ;; *) file=$PWD/$1 ;; esac
cd -P -- "$(dirname -- "$0")/.."
info_attributes=$(git rev-parse --git-path info/attributes)
if [[ -f $info_attributes ]] && grep -q -v -E '^[[:space:]]*(#|$)' "$info_attributes"; then
  echo "release: $info_attributes sets attributes that would change the source archive;" >&2
  echo "empty it, or move it away, to make the release" >&2
  exit 1
fi
# Nothing from the environment but the PATH and the home folder, if any
# (where git keeps which checkouts it trusts).
clean_environment() { env -i PATH="$PATH" ${HOME+HOME="$HOME"} LC_ALL=C "$@"; }
read -r version commit commit_time < <(clean_environment scripts/version.sh)
epoch=${SOURCE_DATE_EPOCH:-$commit_time}
source=HEAD
if [[ $version == *dirty ]]; then
  source=$(clean_environment GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
    GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release GIT_COMMITTER_NAME=release \
    GIT_COMMITTER_EMAIL=release git stash create)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive() { # more files to add...
  local added=()
  for more in "$@"; do added+=(--add-file="$more"); done
  clean_environment GIT_ATTR_NOSYSTEM=1 git -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf \
    -c core.attributesFile=/dev/null archive --format=tar --prefix="hello-$version/" \
    "${added[@]}" "$source"
}
echo "$version $commit $commit_time" >"$work/VERSION"
mkdir "$work/files"
archive | tar -C "$work/files" -xf -
(cd "$work/files/hello-$version" && find . -type f -printf '%P\n' | sort |
  while IFS= read -r name; do sha256sum -- "$name"; done) >"$work/MANIFEST.sha256"
chmod 0644 "$work/VERSION" "$work/MANIFEST.sha256"
archive "$work/VERSION" "$work/MANIFEST.sha256" | clean_environment gzip -9 -n >"$file"
