#!/bin/bash
# Makes the release of the checked-out commit in dist/:
#   hello-VERSION-windows-x86_64.zip              hello.exe and its documents
#   hello-VERSION-windows-x86_64-conformance.zip  the Windows conformance test
#   hello-VERSION-linux-x86_64.tar.gz             bin/hello and its documents
#   hello-VERSION-source.tar.gz                   the source, from which this
#                                                 script makes the same archives
#   BUILDINFO.txt                                 what it was made from, and with
#   SHA256SUMS                                    of all the above
# Usage:
#   scripts/release.sh [--allow-dirty] [--programs HELLO HELLO_EXE CONFORMANCE_EXE]
#                      [--sign KEY.p12 --url PROJECT_URL [--timestamp TSA_URL] [--from DIST]]
# The version is scripts/version.sh's, from CHANGELOG.md. A release is a
# commit: uncommitted changes are refused, unless --allow-dirty, which marks
# the version "dirty". It builds the programs in build/dist, or packages those
# given with --programs, built as this script builds them, in CMake build
# folders that answer CMake's File API. Each archive is what `cmake --install`
# of its component installs from the program's build folder, stripped, and
# the release's own BUILDINFO.txt and SBOM (scripts/provenance.py). The same
# commit gives the same bytes in any folder, at any time, under any umask,
# user and locale, with the package versions that BUILDINFO.txt names: every
# tool speaks English here, the folder is taken as it physically is, and the
# builds and the archivers take nothing from the environment but the PATH,
# whose tools must be Debian's. Each packaged
# program must name the version and commit and print exactly the greeting;
# the release is made in a folder of its own, which takes the place of dist/
# only when every check has passed. In the unpacked source archive, without
# git, it takes the version from its VERSION file and makes the same
# programs' archives. With --sign, the Windows programs are signed
# (scripts/sign.sh says how), and BUILDINFO.txt says by whom, but for the
# Linux archive's copy: that archive, and the source, are the unsigned
# release's; with --from, those of the unsigned release of this commit made
# before in DIST, which is signed without building anything.
set -euo pipefail
# A failure inside $( ) stops the release too, as anywhere else.
shopt -s inherit_errexit
# The key's passphrase, read once, before any work, and kept in this shell.
# (No command before it: the folder named by the shell alone.)
[[ $0 == */* ]] && scripts=${0%/*} || scripts=.
# shellcheck source=scripts/passphrase.sh
. "$scripts/passphrase.sh"
# Every tool whose output is read here, the linker that writes the link maps
# included, speaks one language; a cd to a relative folder goes there.
export LC_ALL=C
unset CDPATH
# Paths given are the caller's: taken from the folder the release started in.
invoked_from=$PWD
from_caller() { if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$invoked_from/$1"; fi; }
cd -P -- "$(dirname -- "$0")/.."
# Stops the release with a status and a line or more, the first named.
stop() { # status, lines...
  local status=$1
  shift
  printf 'release: %s\n' "$1" >&2
  (($# == 1)) || printf '%s\n' "${@:2}" >&2
  exit "$status"
}
fail() { stop 1 "$@"; }

allow_dirty=false
programs=() signing_key='' project_url='' timestamp_url='' signed_from=''
while (($# > 0)); do
  case $1 in
  --allow-dirty) allow_dirty=true ;;
  --programs)
    (($# >= 4)) || stop 2 "--programs takes three programs"
    programs=("$(from_caller "$2")" "$(from_caller "$3")" "$(from_caller "$4")")
    shift 3
    ;;
  --sign | --url | --timestamp | --from)
    (($# >= 2)) || stop 2 "$1 takes a value"
    case $1 in
    --sign) signing_key=$(from_caller "$2") ;;
    --url) project_url=$2 ;;
    --timestamp) timestamp_url=$2 ;;
    --from) signed_from=$(from_caller "$2") ;;
    esac
    shift
    ;;
  *) stop 2 "usage: scripts/release.sh [--allow-dirty] [--programs HELLO HELLO_EXE CONFORMANCE_EXE]" \
    "         [--sign KEY.p12 --url PROJECT_URL [--timestamp TSA_URL] [--from DIST]]" ;;
  esac
  shift
done
# Each stops the release before any work. The signature names the project's
# URL, which the tree does not hold.
if [[ -n $signing_key && -z $project_url ]] || [[ -z $signing_key && -n $project_url$timestamp_url$signed_from ]]; then
  stop 2 "--sign takes --url, the project's URL that the signature names;" \
    "--url, --timestamp and --from are for --sign only"
fi
[[ -z $signing_key || -r $signing_key ]] || stop 2 "cannot read the key $signing_key"
[[ -z $signing_key || -v passphrase ]] ||
  stop 2 "the key's passphrase goes in HELLO_SIGNING_PASSWORD, or in a file" \
    "that HELLO_SIGNING_PASSWORD_FILE names"
# A time that a zip's entries can hold, 1980 to 2107, as every archive's (zip
# rounds an odd second up), in decimal: the shell would read a leading 0 as octal.
if [[ -v SOURCE_DATE_EPOCH ]] && ! [[ $SOURCE_DATE_EPOCH =~ ^[1-9][0-9]{0,11}$ &&
  $SOURCE_DATE_EPOCH -ge 315532800 && $SOURCE_DATE_EPOCH -le 4354819198 ]]; then
  stop 2 "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a time from 1980 to 2107 in seconds since 1970-01-01 00:00 UTC"
fi

# The tools that make the release besides the programs' own: each must be a
# Debian package's, which BUILDINFO.txt names (scripts/provenance.py).
packaging_tools=(cmake zip gzip tar git /usr/bin/python3 /usr/lib/python3/dist-packages/debian/copyright.py
  /usr/lib/llvm-22/bin/llvm-dwarfdump dpkg-query dpkg-shlibdeps /usr/bin/perl /usr/share/perl5/Dpkg/Shlibs.pm)
scripts/install_missing.sh --release
/usr/bin/python3 scripts/provenance.py "${packaging_tools[@]}"

# The builds, the archivers and the version they write into the programs
# take nothing from the environment but the PATH, the home folder, if any
# (where git keeps which checkouts it trusts), and where temporary files go:
# not the compiler, its flags, CMake's defaults, git's settings or the
# archivers' options (GZIP, TAR_OPTIONS, ZIPOPT...).
clean_environment() {
  env -i PATH="$PATH" ${HOME+HOME="$HOME"} LC_ALL=C ${TMPDIR:+TMPDIR="$TMPDIR"} "$@"
}
version_line=$(clean_environment scripts/version.sh)
read -r version commit commit_time <<<"$version_line"
case $version in
*-shallow.*) fail "this is a shallow clone, which cannot tell which commit dated a release;" \
  "deepen it first: git fetch --unshallow" ;;
*-unknown) fail "this tree has neither a git history of its own nor a VERSION file;" \
  "release a clone of the repository, or the unpacked source archive" ;;
*dirty) $allow_dirty || fail "the working tree has uncommitted changes, and a release is made of" \
  "a commit: commit them (git status shows them, or, in the unpacked source archive," \
  "sha256sum -c MANIFEST.sha256), or try things out with scripts/release.sh" \
  "--allow-dirty, which marks the version dirty." ;;
esac
epoch=${SOURCE_DATE_EPOCH:-$commit_time}
# Signed afterwards, the release keeps the time it was made with.
if [[ -n $signed_from ]]; then
  made=$(sed -n 's/^SOURCE_DATE_EPOCH \([0-9]*\) .*/\1/p' "$signed_from/BUILDINFO.txt" 2>/dev/null || true)
  [[ -n $made ]] || fail "$signed_from holds no release's BUILDINFO.txt"
  [[ -v SOURCE_DATE_EPOCH && $SOURCE_DATE_EPOCH != "$made" ]] &&
    fail "$signed_from was made with SOURCE_DATE_EPOCH $made, not $SOURCE_DATE_EPOCH"
  epoch=$made
  ! grep -q '^Signed with Authenticode' "$signed_from/BUILDINFO.txt" || fail "$signed_from is signed already"
fi
echo "hello $version (commit $commit; the version from CHANGELOG.md, by scripts/version.sh)," \
  "files dated $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"

# The release is made beside the old one, which it replaces only when every
# check has passed; what it packs and runs is staged there too, not in the
# temporary folder, which may not let a program run.
new_dist=$(mktemp -d "$PWD/dist.new.XXXXXX")
trap 'rm -rf "$new_dist"' EXIT
stage=$new_dist/.stage
mkdir "$stage"
windows=hello-$version-windows-x86_64
conformance=$windows-conformance
linux=hello-$version-linux-x86_64
source_archive=hello-$version-source.tar.gz
folders=("$linux" "$windows" "$conformance")
names=(bin/hello hello.exe conformance_test.exe)
installed=("$linux/bin/hello" "$windows/hello.exe" "$conformance/conformance_test.exe")
# The folders this release packs: with --from, the Windows ones alone.
packed=(0 1 2)

# The source archive, from git: the commit as git archives it, under
# hello-VERSION/ (with uncommitted changes, they are in a commit of their
# own, dated by the release), its files dated by that commit, with VERSION
# ("VERSION COMMIT TIME"), from which a build without git takes its version,
# and MANIFEST.sha256, its files' checksums, by which it tells a file changed
# since. The same bytes whatever git is set to: the settings that shape an
# archive are given here; the repository's own info/attributes could still
# change it, so none may be set. In the unpacked source archive, none: it is
# the source.
make_source_archive() { # file
  local info source=HEAD added=() file
  info=$(git rev-parse --git-path info/attributes)
  if [[ -f $info ]] && grep -q -v -E '^[[:space:]]*(#|$)' "$info"; then
    fail "$info sets attributes that would change the source archive;" \
      "empty it, or move it away, to make the release"
  fi
  [[ $version != *dirty ]] || source=$(clean_environment GIT_AUTHOR_DATE="@$epoch +0000" \
    GIT_COMMITTER_DATE="@$epoch +0000" GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release \
    GIT_COMMITTER_NAME=release GIT_COMMITTER_EMAIL=release git stash create)
  archive() {
    clean_environment GIT_ATTR_NOSYSTEM=1 git -c tar.umask=0002 -c core.autocrlf=false \
      -c core.eol=lf -c core.attributesFile=/dev/null archive --format=tar \
      --prefix="hello-$version/" "${added[@]}" "$source"
  }
  mkdir "$stage/source"
  archive | tar -C "$stage/source" -xf -
  echo "$version $commit $commit_time" >"$stage/VERSION"
  (cd "$stage/source/hello-$version" && find . -type f -printf '%P\n' | sort |
    while IFS= read -r file; do sha256sum -- "$file"; done) >"$stage/MANIFEST.sha256"
  chmod 0644 "$stage/VERSION" "$stage/MANIFEST.sha256"
  added=(--add-file="$stage/VERSION" --add-file="$stage/MANIFEST.sha256")
  archive | clean_environment gzip -9 -n >"$1"
}

# CMake's File API answers what built each program, from each configure on.
ask_file_api() { # build folder
  mkdir -p "$1/.cmake/api/v1/query"
  touch "$1/.cmake/api/v1/query/"{codemodel-v2,toolchains-v1,cache-v2}
}
if [[ -n $signed_from ]]; then
  (cd "$signed_from" && sha256sum --quiet -c SHA256SUMS) ||
    fail "$signed_from is not a release whose files its SHA256SUMS lists"
  cp -p "$signed_from/$linux.tar.gz" "$signed_from/$source_archive" "$signed_from/BUILDINFO.txt" \
    "$new_dist/" || fail "$signed_from is not the release of hello $version"
  for folder in "$windows" "$conformance"; do
    clean_environment unzip -q "$signed_from/$folder.zip" -d "$stage"
  done
  packed=(1 2)
else
  if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" &&
    $(git rev-parse HEAD 2>/dev/null) == "$commit" ]]; then
    make_source_archive "$new_dist/$source_archive"
  elif [[ -f VERSION ]]; then
    echo "release: made from the unpacked source archive of hello $version (its VERSION file):"
    echo "that archive is the source, so no other is made"
  else
    fail "no source archive can be made here: neither a git checkout of this commit nor the" \
      "unpacked source archive (with its VERSION file)"
  fi
  if ((${#programs[@]} == 0)); then
    # Configured afresh, with the compilers named, warnings as errors as the
    # tests build them: a build folder configured earlier decides nothing.
    build=build/dist
    rm -rf "$build"
    ask_file_api "$build/linux"
    ask_file_api "$build/windows"
    clean_environment cmake -S . -B "$build/linux" -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF -DHELLO_WARNINGS_AS_ERRORS=ON >/dev/null
    clean_environment cmake --build "$build/linux" -j "$(nproc)" >/dev/null
    clean_environment cmake -S . -B "$build/windows" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DHELLO_BUILD_TESTS=ON -DHELLO_WARNINGS_AS_ERRORS=ON >/dev/null
    clean_environment cmake --build "$build/windows" -j "$(nproc)" \
      --target hello_documents conformance_test_documents >/dev/null
    programs=("$build/linux/src/hello" "$build/windows/src/hello.exe"
      "$build/windows/tests/conformance_test.exe")
  fi
  # Each archive, as cmake --install puts its component, stripped (a Windows
  # program is dated when stripped: with the release's time).
  install_component() { # program's index, component
    local folder
    folder=$(dirname "$(readlink -f "${programs[$1]}")")
    while [[ ! -f $folder/CMakeCache.txt ]]; do folder=$(dirname "$folder"); done
    clean_environment SOURCE_DATE_EPOCH="$epoch" cmake --install "$folder" --prefix "$stage/${folders[$1]}" --component "$2" --strip >/dev/null
  }
  install_component 0 hello
  install_component 0 archive
  install_component 1 hello
  install_component 2 conformance
  for i in 0 1 2; do
    [[ -f $stage/${installed[i]} ]] || fail "cmake --install installed no ${installed[i]}"
  done
  # What built each program, and the packages of everything that shaped the
  # bytes: these tools, which make the release, among them; and each
  # archive's SBOM. A program without its notices stops it, whatever its
  # build allows.
  /usr/bin/python3 scripts/provenance.py "${packaging_tools[@]}" -- "$version" "$commit" "$epoch" \
    "$stage/${folders[0]}" "${names[0]}" "${programs[0]}" "$stage/${folders[1]}" "${names[1]}" \
    "${programs[1]}" "$stage/${folders[2]}" "${names[2]}" "${programs[2]}" >"$new_dist/BUILDINFO.txt"
  cp "$new_dist/BUILDINFO.txt" "$stage/$linux/"
fi

# With --sign: the Windows programs signed before their SBOMs hash them, and
# the signature's lines added to BUILDINFO.txt, after the Linux archive's
# copy.
if [[ -n $signing_key ]]; then
  HELLO_SIGNING_PASSWORD_FILE=/dev/fd/3 scripts/sign.sh "$signing_key" "$project_url" \
    "$timestamp_url" "$stage/${installed[1]}" "$stage/${installed[2]}" \
    >>"$new_dist/BUILDINFO.txt" 3<<<"$passphrase"
  /usr/bin/python3 scripts/provenance.py --signed "$stage/${folders[1]}" "${names[1]}" \
    "$stage/${folders[2]}" "${names[2]}"
fi
# The Windows archives' BUILDINFO.txt, for Notepad.
for folder in "$windows" "$conformance"; do
  sed 's/$/\r/' "$new_dist/BUILDINFO.txt" >"$stage/$folder/BUILDINFO.txt"
done

# What the archives record besides the bytes: fixed modes, one time; files
# in name order, no extra fields, no folder entries.
for i in "${packed[@]}"; do
  find "$stage/${folders[i]}" -type d -exec chmod 0755 {} +
  find "$stage/${folders[i]}" -type f -exec chmod 0644 {} +
  chmod 0755 "$stage/${installed[i]}"
  find "$stage/${folders[i]}" -exec touch -h -d "@$epoch" {} +
done
for folder in "$windows" "$conformance"; do
  rm -f "$new_dist/$folder.zip"
  (cd "$stage" && find "$folder" -type f | sort |
    clean_environment TZ=UTC zip -X -D -q -9 "$new_dist/$folder.zip" -@)
done
[[ -n $signed_from ]] || clean_environment tar -C "$stage" --sort=name --mtime="@$epoch" \
  --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$linux" |
  clean_environment gzip -9 -n >"$new_dist/$linux.tar.gz"

# Each program, as its archive holds it: of this version and commit, and
# printing exactly the greeting, hello.exe under Wine.
unpacked=$stage/unpacked
mkdir "$unpacked"
clean_environment tar -C "$unpacked" -xzf "$new_dist/$linux.tar.gz"
for folder in "$windows" "$conformance"; do
  clean_environment unzip -q "$new_dist/$folder.zip" -d "$unpacked"
done
for program in "${installed[@]}"; do
  grep -q -a -F "hello $version (commit $commit)" "$unpacked/$program" ||
    fail "$(basename "$program") is not of hello $version (commit $commit); it says: $(grep -a -o -m 1 \
      -E 'hello [^ ]+ \(commit [0-9a-f]+\)' "$unpacked/$program" | head -n 1 || echo nothing)"
done
for i in 0 1; do
  status=0
  if ((i == 0)); then
    "$unpacked/${installed[i]}" >"$stage/out" </dev/null || status=$?
  else
    scripts/wine.sh "${HELLO_WINE_PREFIX:-build/wine-prefix}" "$unpacked/${installed[i]}" \
      >"$stage/out" </dev/null || status=$?
  fi
  if ((status != 0)) || ! cmp -s "$stage/out" <(printf 'Hello World!\n'); then
    fail "the packaged ${names[i]} did not print exactly the greeting (status $status):" \
      "$(od -c "$stage/out" | head -n 5)"
  fi
  echo "checked: the packaged ${names[i]} prints the greeting"
done

rm -rf "$stage"
(cd "$new_dist" && sha256sum -- *.zip *.tar.gz BUILDINFO.txt >SHA256SUMS)
chmod 0644 "$new_dist"/*
chmod 0755 "$new_dist"
rm -rf dist
mv "$new_dist" dist
trap - EXIT
echo
find dist -maxdepth 1 -type f -printf '%10s  %f\n' | sort -k 2
echo
cat dist/SHA256SUMS