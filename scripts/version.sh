#!/bin/bash
# Prints the version of the source tree, the commit it names and that
# commit's time (seconds since the epoch):
#   scripts/version.sh  ->  1.1.0 <commit> <time>
#                      or  1.1.1-dev.3.g0123456789ab <commit> <time>
# The one source of the version, for the build and the release alike.
#
# CHANGELOG.md's newest released heading, "## [X.Y.Z] - DATE", gives X.Y.Z
# to exactly one commit: the one that added that heading. (Not a tag: tags
# do not travel with every clone, nor into an archive of the source.) Every
# other commit is a pre-release of the next patch that names itself and
# sorts after every commit before it: X.Y.(Z+1)-dev.N.gCOMMIT, N counting
# the commits since the release. Uncommitted changes to tracked files add
# "+dirty", build metadata, which never sorts before the version it marks.
#
# Trees that cannot know their version say so on standard error, and never
# claim a release: a shallow clone gives X.Y.(Z+1)-shallow.gCOMMIT; a tree
# with no git history of its own (a folder inside another repository counts
# as none) takes the file VERSION that the release's source archive holds
# ("VERSION COMMIT TIME"), or else is X.Y.(Z+1)-unknown, commit "unknown".
set -euo pipefail
shopt -s inherit_errexit
top=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$top"

# Read with any line ends: Git for Windows checks files out with CR LF.
changelog=$(tr -d '\r' <CHANGELOG.md)
released=$(sed -n 's/^## \[\([0-9]*\.[0-9]*\.[0-9]*\)\] - [0-9-]*$/\1/p' <<<"$changelog" | head -n 1)
[[ -n $released ]] || { echo "version: CHANGELOG.md has no released version" >&2; exit 1; }
heading=$(grep -m 1 -F "## [$released] - " <<<"$changelog")
IFS=. read -r major minor patch <<<"$released"
next=$major.$minor.$((patch + 1))
# Any list item, whatever its marker, under [Unreleased].
unreleased_entries=$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/{/^[[:space:]]*\([-*+]\|[0-9]\+[.)]\)[[:space:]]/p}' <<<"$changelog")

own_history() {
  [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$top" ]]
}

if ! own_history; then
  if [[ -f VERSION ]]; then
    read -r version commit time <VERSION
    echo "$version $commit $time"
    exit 0
  fi
  echo "version: $top is not a git checkout of its own and has no VERSION file:" \
    "the version is unknown" >&2
  echo "$next-unknown unknown 0"
  exit 0
fi

commit=$(git rev-parse HEAD)
time=$(git log -1 --format=%ct HEAD)
if [[ $(git rev-parse --is-shallow-repository) == true ]]; then
  echo "version: a shallow clone cannot tell which commit dated $released;" \
    "deepen it with: git fetch --unshallow" >&2
  version=$next-shallow.g${commit:0:12}
else
  # The commit that added the heading: the oldest that changed its count.
  release_commit=$(git log --reverse --format=%H -S"$heading" -- CHANGELOG.md | head -n 1)
  if [[ $commit == "$release_commit" && -z $unreleased_entries ]]; then
    version=$released
  else
    since=$(git rev-list --count HEAD ${release_commit:+"^$release_commit"})
    version=$next-dev.$since.g${commit:0:12}
  fi
fi
[[ -z $(git status --porcelain --untracked-files=no) ]] || version+=+dirty
echo "$version $commit $time"
