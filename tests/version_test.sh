#!/bin/bash
# scripts/version.sh in scratch repositories: the commit that added a
# release's heading is the only one with its number, whatever its date or
# marker became later; every other commit is a pre-release that names itself
# and sorts after the ones before it; uncommitted changes are build
# metadata; any list marker counts under [Unreleased]; CR LF line ends are
# read; a heading that does not parse stops it; a shallow clone, a tree
# inside another repository and a tree without git never claim a release;
# the source archive's VERSION wins where the history lacks its commit; and
# git's refusal to read a checkout stops it, in git's words. Run by a user
# who is not root, the checkout of another user is skipped, and the test
# ends with status 77 once the rest has passed.
#   version_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

version_line() { bash "$1/scripts/version.sh" 2>"$work/warning"; }
version() { version_line "$1" | cut -d ' ' -f 1; }
short() { git -C "$1" rev-parse --short=12 HEAD; }
expect() { # what, actual, expected
  if [[ $2 == "$3" ]]; then
    echo "ok:     $1: $2"
  else
    echo "FAILED: $1: $2, not $3"
    failures=$((failures + 1))
  fi
}
commit() { # repository, message
  git -C "$1" add -A
  git -C "$1" -c user.name=test -c user.email=test@example.com commit -q -m "$2"
}
changelog() { # repository, text with \n
  printf "# Changelog\n\n%b" "$2" >"$1/CHANGELOG.md"
}

repo=$work/repo
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/version.sh" "$repo/scripts/"
git -C "$repo" init -q
changelog "$repo" "## [Unreleased]\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "release 9.9.8"
expect "the commit that added 9.9.8's heading" "$(version "$repo")" 9.9.8
changelog "$repo" "## [Unreleased]\n- new\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "an entry"
expect "an entry under [Unreleased]" "$(version "$repo")" "9.9.9-dev.1.g$(short "$repo")"
changelog "$repo" "## [Unreleased]\n\n## [9.9.9] - 2026-02-02\n- new\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "release 9.9.9"
release=$(git -C "$repo" rev-parse HEAD)
expect "the commit that added 9.9.9's heading" "$(version "$repo")" 9.9.9
echo code >"$repo/code.txt"
commit "$repo" "code"
expect "a later commit" "$(version "$repo")" "9.9.10-dev.1.g$(short "$repo")"
changelog "$repo" "## [Unreleased]\n\n## [9.9.9] - 2026-02-02\n- new, mended\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "a typo in the changelog"
expect "a changelog fix after it, next in order" "$(version "$repo")" "9.9.10-dev.2.g$(short "$repo")"
echo more >>"$repo/code.txt"
expect "uncommitted changes" "$(version "$repo")" "9.9.10-dev.2.g$(short "$repo")+dirty"
git -C "$repo" checkout -q code.txt
changelog "$repo" "## [Unreleased]\n\n## [9.9.9] - 2026-02-03\n- new, mended\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "9.9.9's date mended"
expect "a date fix to its heading, next in order" "$(version "$repo")" "9.9.10-dev.3.g$(short "$repo")"
changelog "$repo" "## [Unreleased]\n\n## [9.9.9] - 2026-02-03 [YANKED]\n- new, mended\n\n## [9.9.8] - 2026-01-01\n- old\n"
commit "$repo" "9.9.9 yanked"
yanked=$(git -C "$repo" rev-parse HEAD)
expect "a [YANKED] marker on its heading, next in order" "$(version "$repo")" \
  "9.9.10-dev.4.g$(short "$repo")"
git -C "$repo" checkout -q "$release"
expect "the commit that added 9.9.9's heading, after its date and marker changed" \
  "$(version "$repo")" 9.9.9
git -C "$repo" checkout -q "$yanked"

# A heading that looks like a release but does not parse stops it, named,
# rather than the version falling back to the release before.
for heading in "## [9.9.10] 2026-03-03" "## [9.10] - 2026-03-03" "## 9.9.10 - 2026-03-03" \
  "## [9.9.10] - 2026-03-03 (hotfix)" "## [9.9.10] - 3 March 2026"; do
  changelog "$repo" "## [Unreleased]\n\n$heading\n- mended\n\n## [9.9.9] - 2026-02-03 [YANKED]\n"
  if version_line "$repo" >/dev/null; then
    expect "an unparsed heading, $heading" "$(version "$repo")" "a stop"
  else
    expect "\"$heading\" stops it, named" "$(grep -c -F "line 5: \"$heading\"" "$work/warning")" 1
  fi
done
git -C "$repo" checkout -q CHANGELOG.md

# A release commit with an entry left under [Unreleased], marked "*".
changelog "$repo" "## [Unreleased]\n* pending\n\n## [9.9.10] - 2026-03-03\n- mended\n"
commit "$repo" "9.9.10, with an entry left"
expect "a * entry under [Unreleased]" "$(version "$repo")" "9.9.11-dev.0.g$(short "$repo")"

# CR LF, as Git for Windows checks files out.
crlf=$work/crlf
mkdir -p "$crlf/scripts"
cp "$source_dir/scripts/version.sh" "$crlf/scripts/"
git -C "$crlf" init -q
changelog "$crlf" "## [Unreleased]\r\n\r\n## [1.2.3] - 2026-04-04\r\n- x\r\n"
commit "$crlf" "release 1.2.3, CR LF"
expect "a CR LF changelog" "$(version "$crlf")" 1.2.3

# Trees that cannot know: never the release's number.
git -C "$repo" checkout -q "$release"
git clone -q --depth 1 "file://$repo" "$work/shallow" 2>/dev/null
expect "a shallow clone of the release commit" "$(version "$work/shallow")" \
  "9.9.10-shallow.g$(short "$work/shallow")"
grep -q "git fetch --unshallow" "$work/warning" || expect "its warning" "$(cat "$work/warning")" "git fetch --unshallow"
outer=$work/outer
git -C "$work" init -q outer
mkdir -p "$outer/inner"
cp -r "$repo/scripts" "$repo/CHANGELOG.md" "$outer/inner/"
commit "$outer" "a repository holding a copy of the tree"
expect "a tree inside another repository" "$(version "$outer/inner")" 9.9.10-unknown
grep -q "version is unknown" "$work/warning" || expect "its warning" "$(cat "$work/warning")" "the version is unknown"
bare=$work/bare
cp -r "$outer/inner" "$bare"
expect "a tree without git" "$(version "$bare")" 9.9.10-unknown
echo "9.9.9 $release 1767225600" >"$bare/VERSION"
expect "a tree without git, with the source archive's VERSION" "$(version "$bare")" 9.9.9

# The source archive committed into a repository of its own, as
# distributors do: its commits are none of ours, so VERSION says which.
distributor=$work/distributor
cp -r "$bare" "$distributor"
git -C "$distributor" init -q
commit "$distributor" "hello 9.9.9, imported"
echo patched >"$distributor/code.txt"
commit "$distributor" "a distributor's patch"
expect "a committed source archive, VERSION's commit not in its history" \
  "$(version_line "$distributor")" "9.9.9 $release 1767225600"
echo "an uncommitted patch" >>"$distributor/code.txt"
expect "a committed source archive with uncommitted changes" "$(version "$distributor")" "9.9.9+dirty"
git -C "$distributor" checkout -q code.txt
# In the history, VERSION names a commit the history knows better.
git -C "$repo" checkout -q "$yanked"
cp "$bare/VERSION" "$repo/VERSION"
expect "a checkout whose history holds VERSION's commit" "$(version "$repo")" \
  "9.9.10-dev.4.g$(short "$repo")"
rm "$repo/VERSION"

# A release heading taken back and added again: the commit that added it
# again is the release.
readded=$work/readded
mkdir -p "$readded/scripts"
cp "$source_dir/scripts/version.sh" "$readded/scripts/"
git -C "$readded" init -q
changelog "$readded" "## [Unreleased]\n\n## [1.0.0] - 2026-01-01\n- one\n"
commit "$readded" "release 1.0.0"
changelog "$readded" "## [Unreleased]\n\n## [1.1.0] - 2026-02-02\n- two\n\n## [1.0.0] - 2026-01-01\n- one\n"
commit "$readded" "release 1.1.0"
git -C "$readded" -c user.name=test -c user.email=test@example.com revert --no-edit HEAD >/dev/null
git -C "$readded" -c user.name=test -c user.email=test@example.com revert --no-edit HEAD >/dev/null
expect "a release heading taken back and added again" "$(version "$readded")" 1.1.0
# Signed commits, with git set to show signatures in its log, which it
# prints among the lines the version reads.
ssh-keygen -q -t ed25519 -N '' -f "$work/signing_key"
signed() { git -C "$readded" -c gpg.format=ssh -c user.signingkey="$work/signing_key" \
  -c log.showSignature=true "$@"; }
echo code >"$readded/code.txt"
git -C "$readded" add code.txt
signed -c user.name=test -c user.email=test@example.com commit -q -S -m "signed"
expect "signed commits, shown by git log" \
  "$(GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=log.showSignature GIT_CONFIG_VALUE_0=true version "$readded")" \
  "1.1.1-dev.1.g$(short "$readded")"

# git's refusal to read a checkout stops it, in git's own words: for a
# checkout of another user, the words name safe.directory.
refused() { # what, repository, words
  if version_line "$2" >/dev/null; then
    expect "$1" "$(version "$2")" "a stop"
  else
    expect "$1 stops it, in git's words" "$(grep -c -F "$3" "$work/warning")" 1
  fi
}
broken=$work/broken
cp -r "$repo" "$broken"
rm -r "$broken/.git/objects/"??
refused "a broken repository" "$broken" "git cannot read the history of $broken"
if ((EUID == 0)); then
  foreign=$work/foreign
  cp -r "$repo" "$foreign"
  chown -R nobody "$foreign"
  # git's own configuration, without the machine's: no safe.directory there.
  GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 \
    refused "a checkout of another user" "$foreign" "git config --global --add safe.directory "
  # The path, quoted as a shell reads it where it has to be (a space, a
  # quote): read so, not searched for as text.
  expect "git's advice names that checkout" "$(/usr/bin/python3 -c 'import shlex, sys
for line in open(sys.argv[1]):
    if "git config --global --add safe.directory " in line:
        print(shlex.split(line)[-1])' "$work/warning")" "$foreign"
else
  echo "skipped: a checkout of another user (needs root, to hand a repository to nobody)"
fi

((failures == 0)) || exit 1
((EUID == 0)) || exit 77
