#!/bin/bash
# Prints the version of the checked-out tree, then the commit it names:
#   scripts/version.sh        ->  1.1.0 <commit>   or   1.1.1-dev.g0123456789ab <commit>
# The one source of the version, for the build and the release alike.
# CHANGELOG.md's newest released heading, "## [X.Y.Z] - DATE", gives X.Y.Z,
# which names exactly one commit: the last one to change CHANGELOG.md, made
# while its [Unreleased] section is empty. Any other tree is a pre-release of
# the next patch that names its commit, X.Y.(Z+1)-dev.gCOMMIT, which sorts
# after X.Y.Z and before any later release. Uncommitted changes to tracked
# files add "-dirty" (".dirty" after a pre-release). Outside a git checkout
# the commit is "unknown" and the version a pre-release.
set -euo pipefail
cd "$(dirname "$0")/.."

released=$(sed -n 's/^## \[\([0-9]*\.[0-9]*\.[0-9]*\)\] - [0-9-]*$/\1/p' CHANGELOG.md | head -n 1)
[[ -n $released ]] || { echo "version: CHANGELOG.md has no released version" >&2; exit 1; }
unreleased_entries=$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/{/^- /p}' CHANGELOG.md)

if commit=$(git rev-parse HEAD 2>/dev/null); then
  release_commit=$(git log -1 --format=%H -- CHANGELOG.md)
  dirty=$(git status --porcelain --untracked-files=no)
else
  commit=unknown release_commit='' dirty=''
fi

if [[ -z $unreleased_entries && $commit == "$release_commit" ]]; then
  version=$released
  separator=-
else
  IFS=. read -r major minor patch <<<"$released"
  version=$major.$minor.$((patch + 1))-dev.g${commit:0:12}
  separator=.
fi
[[ -z $dirty ]] || version+=${separator}dirty
echo "$version $commit"
