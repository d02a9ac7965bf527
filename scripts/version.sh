#!/bin/bash
# Prints the version of the source tree, the commit it names and that
# commit's time (seconds since the epoch):
#   scripts/version.sh  ->  1.1.0 <commit> <time>
#                      or  1.1.1-dev.3.g0123456789ab <commit> <time>
# The one source of the version, for the build and the release alike.
#
# CHANGELOG.md's newest release heading, "## [X.Y.Z] - DATE" (with Keep a
# Changelog's " [YANKED]" after it or not), gives X.Y.Z to exactly one
# commit: the one that added a heading with that number, whatever its date
# or marker became later. (Not a tag: tags do not travel with every clone,
# nor into an archive of the source.) Every level-two heading but
# [Unreleased] must be such a heading: one that does not parse stops the
# build, named, rather than the version falling back to an older release.
# Every other commit is a pre-release of the next patch that names itself
# and sorts after every commit before it: X.Y.(Z+1)-dev.N.gCOMMIT, N
# counting the commits since the release. Uncommitted changes to tracked
# files add "+dirty", build metadata, which never sorts before the version
# it marks.
#
# Trees that cannot know their version say so on standard error, and never
# claim a release: a shallow clone gives X.Y.(Z+1)-shallow.gCOMMIT; a tree
# with no git history of its own (a folder inside another repository counts
# as none) takes the file VERSION that the release's source archive holds
# ("VERSION COMMIT TIME"), or else is X.Y.(Z+1)-unknown, commit "unknown";
# a file that differs from the archive's MANIFEST.sha256 adds "+dirty".
# VERSION also wins in a checkout whose history lacks the commit it names:
# the source archive committed into a distributor's repository. A checkout
# that git refuses to read (owned by another user, broken) stops the build,
# in git's own words.
set -euo pipefail
shopt -s inherit_errexit
# A cd to a relative folder goes there, whatever CDPATH says.
unset CDPATH
top=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$top"

# Read with any line ends: Git for Windows checks files out with CR LF.
changelog=$(tr -d '\r' <CHANGELOG.md)
release_heading='^## \[([0-9]+\.[0-9]+\.[0-9]+)\] - [0-9]{4}-[0-9]{2}-[0-9]{2}( \[YANKED\])?[[:space:]]*$'
released=
line_number=0
while IFS= read -r line; do
  line_number=$((line_number + 1))
  [[ $line == "## "* && ! $line =~ ^##\ \[Unreleased\][[:space:]]*$ ]] || continue
  if [[ ! $line =~ $release_heading ]]; then
    echo "version: CHANGELOG.md, line $line_number: \"$line\" is not a release heading," \
      "\"## [X.Y.Z] - YYYY-MM-DD\", with \" [YANKED]\" after it or not" >&2
    exit 1
  fi
  released=${released:-${BASH_REMATCH[1]}}
done <<<"$changelog"
[[ -n $released ]] || { echo "version: CHANGELOG.md has no released version" >&2; exit 1; }
IFS=. read -r major minor patch <<<"$released"
next=$major.$minor.$((patch + 1))
# Any list item, whatever its marker, under [Unreleased].
unreleased_entries=$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/{/^[[:space:]]*\([-*+]\|[0-9]\+[.)]\)[[:space:]]/p}' <<<"$changelog")

dirty=
from_version_file() {
  read -r version commit time <VERSION
  # The source archive lists its files' checksums: a file changed since, or
  # gone, marks the tree as uncommitted changes do.
  if [[ -f MANIFEST.sha256 ]] && ! LC_ALL=C sha256sum --quiet --status -c MANIFEST.sha256 2>/dev/null; then
    dirty=+dirty
  fi
  [[ -z $dirty || $version == *+dirty ]] || version+=$dirty
  echo "$version $commit $time"
  exit 0
}
unknown() { # why
  echo "version: $1: the version is unknown" >&2
  echo "$next-unknown unknown 0"
  exit 0
}

if [[ ! -e .git ]]; then
  [[ -f VERSION ]] && from_version_file
  unknown "$top is not a git checkout of its own and has no VERSION file"
fi
command -v git >/dev/null || {
  [[ -f VERSION ]] && from_version_file
  unknown "git is not installed to read the history of $top, which has no VERSION file"
}
# From here, git refusing to read the history (another user's checkout, a
# broken repository) stops the build, in git's own words, which name the
# fix: safe.directory for another owner.
trap 'echo "version: git cannot read the history of $top, for the reason above" >&2' ERR
git rev-parse --show-toplevel >/dev/null
if [[ -f VERSION ]]; then
  read -r _ archived_commit _ <VERSION
  if ! git merge-base --is-ancestor "$archived_commit" HEAD 2>/dev/null; then
    # Changes made since, as a distributor's patches, are marked as any are.
    [[ -z $(git status --porcelain --untracked-files=no) ]] || dirty=+dirty
    from_version_file
  fi
fi

commit=$(git rev-parse HEAD)
# Never with the signature checks a user may have asked of git log, which
# it prints among the lines read here.
time=$(git log --no-show-signature -1 --format=%ct HEAD)
if [[ $(git rev-parse --is-shallow-repository) == true ]]; then
  echo "version: a shallow clone cannot tell which commit dated $released;" \
    "deepen it with: git fetch --unshallow" >&2
  version=$next-shallow.g${commit:0:12}
else
  # The commit that added the heading: the newest of those that changed how
  # many headings name this number (a new date or marker changes none) and
  # left one there; a heading taken back and added again is released by
  # the commit that added it again.
  heading="^## \[${released//./\\.}\]"
  release_commit=
  for candidate in $(git log --no-show-signature --format=%H --pickaxe-regex -S"$heading" \
    -- CHANGELOG.md); do
    if git show "$candidate:CHANGELOG.md" | tr -d '\r' | grep -E "$heading" >/dev/null; then
      release_commit=$candidate
      break
    fi
  done
  if [[ $commit == "$release_commit" && -z $unreleased_entries ]]; then
    version=$released
  else
    since=$(git rev-list --count HEAD ${release_commit:+"^$release_commit"})
    version=$next-dev.$since.g${commit:0:12}
  fi
fi
changes=$(git status --porcelain --untracked-files=no)
[[ -z $changes ]] || version+=+dirty
echo "$version $commit $time"
