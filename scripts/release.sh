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
#                      [--sign KEY.p12 --url PROJECT_URL [--timestamp TSA_URL]]
# The version is scripts/version.sh's, from CHANGELOG.md: X.Y.Z for the
# commit that dated that release, a pre-release naming the commit for any
# other. A release is a commit: a working tree with uncommitted changes is
# refused, unless --allow-dirty, which marks the version "dirty". It builds
# the programs in build/dist, or packages those given with --programs, built
# as this script builds them, in CMake build folders that answer CMake's
# File API. Each archive is what `cmake --install` of its component installs
# from the program's build folder, stripped (the documents beside each
# program are the build's: cmake/documents.cmake), and the release's own
# BUILDINFO.txt and SBOM (sbom.cdx.json). BUILDINFO.txt names what built
# each program as its build folder tells (scripts/buildinfo.py), and the
# Debian package of every tool and file that shaped the bytes; every one
# must come from a Debian package. The same commit gives the same bytes in
# any folder, at any time, under any umask, user and locale (entries
# sorted, times the commit's or SOURCE_DATE_EPOCH's, owners and modes
# fixed), with the package versions that BUILDINFO.txt names. Each packaged
# program must carry the version and commit, and is run, hello.exe under
# Wine, and must print exactly the greeting; the release is made in a folder
# of its own, which takes the place of dist/ only when every check has
# passed. In the unpacked source archive, without git, it takes the version
# from the file VERSION there (marked dirty where a file differs from the
# archive's MANIFEST.sha256) and makes the same programs' archives (the
# source archive is made from git only). With --sign, the Windows programs
# are signed (scripts/sign.sh says how), and BUILDINFO.txt says by whom, but
# for the Linux archive's copy: that archive, and the source, are the
# unsigned release's. It holds in any locale, in a checkout reached through
# a symbolic link, and whatever compiler, flags or archivers' options the
# environment names: every tool speaks English here, the folder is taken as
# it physically is, and the builds and the archivers take nothing from the
# environment but the PATH, whose tools must be Debian's.
set -euo pipefail
# A failure inside $( ) stops the release too, as anywhere else.
shopt -s inherit_errexit
# Every tool whose output is read here, the linker that writes the link maps
# included, speaks one language; a cd to a relative folder goes there.
export LC_ALL=C
unset CDPATH
# Paths given are the caller's: taken from the folder the release started in.
invoked_from=$PWD
from_caller() { if [[ -z $1 || $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$invoked_from/$1"; fi; }
[[ ! -v HELLO_SIGNING_PASSWORD_FILE ]] ||
  HELLO_SIGNING_PASSWORD_FILE=$(from_caller "$HELLO_SIGNING_PASSWORD_FILE")
cd -P -- "$(dirname -- "$0")/.."

allow_dirty=false
programs=()
signing_key='' project_url='' timestamp_url=''
while (($# > 0)); do
  case $1 in
  --allow-dirty) allow_dirty=true ;;
  --programs)
    (($# >= 4)) || { echo "release: --programs takes three programs" >&2; exit 2; }
    programs=("$(from_caller "$2")" "$(from_caller "$3")" "$(from_caller "$4")")
    shift 3
    ;;
  --sign | --url | --timestamp)
    (($# >= 2)) || { echo "release: $1 takes a value" >&2; exit 2; }
    case $1 in
    --sign) signing_key=$(from_caller "$2") ;;
    --url) project_url=$2 ;;
    --timestamp) timestamp_url=$2 ;;
    esac
    shift
    ;;
  *)
    echo "usage: scripts/release.sh [--allow-dirty] [--programs HELLO HELLO_EXE CONFORMANCE_EXE]" >&2
    echo "         [--sign KEY.p12 --url PROJECT_URL [--timestamp TSA_URL]]" >&2
    exit 2
    ;;
  esac
  shift
done
# The signature names the project's URL, which the tree does not hold.
if [[ -n $signing_key && -z $project_url ]] || [[ -z $signing_key && -n $project_url$timestamp_url ]]; then
  echo "release: --sign takes --url, the project's URL that the signature names;" >&2
  echo "--url and --timestamp are for --sign only" >&2
  exit 2
fi
# A key that cannot be read, or no passphrase, stops the release before any work.
if [[ -n $signing_key ]]; then
  [[ -r $signing_key ]] || { echo "release: cannot read the key $signing_key" >&2; exit 2; }
  [[ -v HELLO_SIGNING_PASSWORD || -v HELLO_SIGNING_PASSWORD_FILE ]] || {
    echo "release: the key's passphrase goes in HELLO_SIGNING_PASSWORD, or in a file" >&2
    echo "that HELLO_SIGNING_PASSWORD_FILE names" >&2
    exit 2
  }
fi
# The key's passphrase goes to the signing alone: no other program this
# starts (the compilers, CMake, Wine) finds it in its environment.
[[ ! -v HELLO_SIGNING_PASSWORD ]] || export -n HELLO_SIGNING_PASSWORD
# So does a time that is not one, before any work.
if [[ -v SOURCE_DATE_EPOCH && ! $SOURCE_DATE_EPOCH =~ ^[0-9]{1,12}$ ]]; then
  echo "release: SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a time: seconds since" >&2
  echo "1970-01-01 00:00 UTC, a number" >&2
  exit 2
fi

scripts/install_missing.sh cmake:cmake g++:g++ python3:/usr/bin/python3 \
  python3-debian:/usr/lib/python3/dist-packages/debian/copyright.py \
  python3-pyelftools:/usr/lib/python3/dist-packages/elftools/dwarf/dwarfinfo.py \
  g++-mingw-w64-x86-64-win32:x86_64-w64-mingw32-g++-win32 wine64:/usr/lib/wine/wine64 \
  zip:zip unzip:unzip git:git googletest:/usr/src/googletest/googletest

# The builds, the archivers and the version they write into the programs
# take nothing from the environment but the PATH, the home folder, if any
# (where git keeps which checkouts it trusts), and where temporary files go:
# not the compiler, its flags, CMake's defaults, git's settings or the
# archivers' options (GZIP, TAR_OPTIONS, ZIPOPT...).
clean_environment() {
  env -i PATH="$PATH" ${HOME+HOME="$HOME"} LC_ALL=C ${TMPDIR:+TMPDIR="$TMPDIR"} "$@"
}

# The Debian packages of a file or command, a name a line, as dpkg names
# them (with the architecture, where packages of several can be installed
# side by side), and as dpkg knows the path (which may be under /bin where
# the PATH finds /usr/bin).
packages_of() {
  local path
  path=$(readlink -f "$(command -v "$1" || echo "$1")")
  {
    dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "${path#/usr}" 2>/dev/null || {
      echo "release: no Debian package holds $path, the $1 on the PATH; BUILDINFO.txt" >&2
      echo "names the package of every tool, so put Debian's first on the PATH" >&2
      exit 1
    }
  } | sed 's/: .*//; s/, /\n/g'
}
stage=$(mktemp -d)
new_dist=''
trap 'rm -rf "$stage" ${new_dist:+"$new_dist"}' EXIT
# The tools that make the release besides the programs' own, checked before
# any work: the CMake that builds and installs, the archivers, git (the
# version and the source archive), Python and its modules that read Debian's
# copyright files and the programs' debugging information, and dpkg (the
# notices and the SBOMs).
python=/usr/bin/python3
for tool in cmake zip gzip tar git "$python" /usr/lib/python3/dist-packages/debian/copyright.py \
  /usr/lib/python3/dist-packages/elftools/dwarf/dwarfinfo.py dpkg-query; do
  packages_of "$tool"
done >"$stage/packaging_tools"

version_line=$(clean_environment scripts/version.sh)
read -r version commit commit_time <<<"$version_line"
case $version in
*-shallow.*)
  echo "release: this is a shallow clone, which cannot tell which commit dated a release;" >&2
  echo "deepen it first: git fetch --unshallow" >&2
  exit 1
  ;;
*-unknown)
  echo "release: this tree has neither a git history of its own nor a VERSION file;" >&2
  echo "release a clone of the repository, or the unpacked source archive" >&2
  exit 1
  ;;
esac
if [[ $version == *dirty ]] && ! $allow_dirty; then
  echo "release: the working tree has uncommitted changes, and a release is made of" >&2
  echo "a commit: commit them (git status shows them, or, in the unpacked source archive," >&2
  echo "sha256sum -c MANIFEST.sha256), or try things out with scripts/release.sh" >&2
  echo "--allow-dirty, which marks the version dirty." >&2
  exit 1
fi
# The source archive, from git in a checkout of the commit (which refuses
# attributes of the repository's own that would change it), or, in the
# unpacked source archive, none: it is the source.
source_from_git=false
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" &&
  $(git rev-parse HEAD 2>/dev/null) == "$commit" ]]; then
  source_from_git=true
  scripts/source_archive.sh "$stage/hello-$version-source.tar.gz"
elif [[ ! -f VERSION ]]; then
  echo "release: no source archive can be made here: neither a git checkout of this" >&2
  echo "commit nor the unpacked source archive (with its VERSION file)" >&2
  exit 1
fi
epoch=${SOURCE_DATE_EPOCH:-$commit_time}
echo "hello $version (commit $commit; the version from CHANGELOG.md, by scripts/version.sh)," \
  "files dated $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"

# CMake's File API answers what built each program, from each configure on
# (scripts/buildinfo.py reads it).
ask_file_api() { # build folder
  mkdir -p "$1/.cmake/api/v1/query"
  touch "$1/.cmake/api/v1/query/codemodel-v2" "$1/.cmake/api/v1/query/toolchains-v1" \
    "$1/.cmake/api/v1/query/cache-v2"
}
if ((${#programs[@]} == 0)); then
  build=build/dist
  # Configured afresh, with the compilers named, warnings as errors as the
  # tests build them: a build folder configured earlier decides nothing.
  rm -rf "$build"
  ask_file_api "$build/linux"
  ask_file_api "$build/windows"
  clean_environment cmake -S . -B "$build/linux" -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF -DHELLO_WARNINGS_AS_ERRORS=ON >/dev/null
  clean_environment cmake --build "$build/linux" -j 2 >/dev/null
  clean_environment cmake -S . -B "$build/windows" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DHELLO_BUILD_TESTS=ON -DHELLO_WARNINGS_AS_ERRORS=ON \
    -DHELLO_GOOGLETEST_MINGW="${HELLO_GOOGLETEST_MINGW:-$PWD/build/googletest-mingw}" >/dev/null
  clean_environment cmake --build "$build/windows" -j 2 \
    --target hello_documents conformance_test_documents >/dev/null
  programs=("$build/linux/src/hello" "$build/windows/src/hello.exe"
    "$build/windows/tests/conformance_test.exe")
fi

# Each program says which version and commit it is: one built elsewhere
# (--programs), or by an older build, must be of this one.
for program in "${programs[@]}"; do
  grep -q -a -F "hello $version (commit $commit)" "$program" || {
    echo "release: $program is not of hello $version (commit $commit); it says:" >&2
    grep -a -o -E 'hello [^ ]+ \(commit [0-9a-f]+\)' "$program" | head -n 1 >&2 || echo "nothing" >&2
    exit 1
  }
done

# What built each program, and the packages of its tools (its SBOM's) and
# of every file its compilers and linker read.
buildinfo() { "$python" scripts/buildinfo.py "$@"; }
names=(bin/hello hello.exe conformance_test.exe)
mkdir "$stage/tools"
for i in "${!programs[@]}"; do
  buildinfo tools "${programs[i]}" >"$stage/tools/$i"
  buildinfo inputs "${programs[i]}"
done >"$stage/inputs"
buildinfo describe "bin/hello=${programs[0]}" "hello.exe=${programs[1]}" \
  "conformance_test.exe=${programs[2]}" >"$stage/built_with"

# Each archive, as cmake --install puts its component, stripped (a Windows
# program is dated when stripped: with the release's time).
windows=hello-$version-windows-x86_64
conformance=$windows-conformance
linux=hello-$version-linux-x86_64
folders=("$linux" "$windows" "$conformance")
install_component() { # program's index, component
  local folder
  folder=$(dirname "$(readlink -f "${programs[$1]}")")
  while [[ ! -f $folder/CMakeCache.txt ]]; do folder=$(dirname "$folder"); done
  clean_environment SOURCE_DATE_EPOCH="$epoch" cmake --install "$folder" \
    --prefix "$stage/${folders[$1]}" --component "$2" --strip >/dev/null
}
install_component 0 hello
install_component 0 archive
install_component 1 hello
install_component 2 conformance
installed=("$stage/$linux/bin/hello" "$stage/$windows/hello.exe"
  "$stage/$conformance/conformance_test.exe")
# The release never ships a program without its notices, whatever its build
# allows; what they were derived from, the build wrote beside them.
derived=()
for i in "${!programs[@]}"; do
  documents=$(dirname "${programs[i]}")/$(basename "${programs[i]}" .exe)-documents
  derived+=("$documents/derived.json")
  if [[ ! -f ${derived[i]} ]] || ! find "$stage/${folders[i]}" -name THIRD-PARTY-NOTICES.txt | grep -q .; then
    echo "release: ${programs[i]} has no notices: $(cat "$documents/notices-missing.txt" 2>/dev/null ||
      echo "its build made none")" >&2
    exit 1
  fi
  [[ -f ${installed[i]} ]] || { echo "release: cmake --install installed no ${installed[i]}" >&2; exit 1; }
done

# The libraries linked in, as the notices name them, with their architecture.
"$python" -c 'import json, sys
for file in sys.argv[1:]:
    for package in json.load(open(file))["packages"]:
        print(package["package"] + ":" + package["architecture"])' "${derived[@]}" >"$stage/libraries"
packages=$(sort -u "$stage"/tools/* "$stage/inputs" "$stage/packaging_tools" "$stage/libraries")
{
  echo "hello $version"
  echo "commit $commit"
  echo "SOURCE_DATE_EPOCH $epoch ($(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ))"
  if [[ $version == *dirty ]]; then echo "made from a working tree with uncommitted changes"; fi
  echo
  echo "Each program as its build folder recorded it (CMake's File API):"
  cat "$stage/built_with"
  echo
  echo "Built and packaged on Debian with these packages; the same versions give the same bytes:"
  # As dpkg names them: a package named with its architecture by one
  # question and without it by another is one package.
  for package in $packages; do
    dpkg-query -W -f='${binary:Package} ${Version}\n' "$package"
  done | sort -u
} >"$stage/BUILDINFO.txt"
cp "$stage/BUILDINFO.txt" "$stage/$linux/"

# With --sign: the Windows programs signed before their SBOMs hash them, and
# the signature's lines added to BUILDINFO.txt, after the Linux archive's
# copy. The passphrase is in the signing's environment alone.
if [[ -n $signing_key ]]; then
  sign=(scripts/sign.sh "$signing_key" "$project_url" "$timestamp_url"
    "$stage/$windows/hello.exe" "$stage/$conformance/conformance_test.exe")
  if [[ -v HELLO_SIGNING_PASSWORD ]]; then
    HELLO_SIGNING_PASSWORD=$HELLO_SIGNING_PASSWORD "${sign[@]}" >"$stage/signature"
  else
    "${sign[@]}" >"$stage/signature"
  fi
  cat "$stage/signature" >>"$stage/BUILDINFO.txt"
  # The Windows archives' programs are osslsigncode's work too.
  packages_of osslsigncode | tee -a "$stage/tools/1" >>"$stage/tools/2"
fi

# Each archive's SBOM: its program, as shipped, what it links in, and the
# tools that made it; the Windows archives' BUILDINFO.txt, for Notepad.
crlf() { sed 's/\r$//; s/$/\r/'; }
names=(bin/hello hello.exe conformance_test.exe)
for i in "${!programs[@]}"; do
  "$python" scripts/sbom.py "$version" "$commit" "$epoch" "${folders[i]}" "$stage/tools/$i" \
    "${names[i]}=${installed[i]}=${derived[i]}" >"$stage/${folders[i]}/sbom.cdx.json"
  ((i == 0)) || crlf <"$stage/BUILDINFO.txt" >"$stage/${folders[i]}/BUILDINFO.txt"
done

# What the archives record besides the bytes: fixed modes, one time.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "${installed[@]}"
find "$stage" -exec touch -h -d "@$epoch" {} +

# The new release, made beside the old one, which it replaces only when
# every check below has passed.
new_dist=$(mktemp -d "$PWD/dist.new.XXXXXX")
zip_folder() { # folder: its files in name order, no extra fields, no folder entries
  (cd "$stage" && find "$1" -type f | sort |
    clean_environment TZ=UTC zip -X -D -q -9 "$new_dist/$1.zip" -@)
}
zip_folder "$windows"
zip_folder "$conformance"
clean_environment tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$linux" | clean_environment gzip -9 -n >"$new_dist/$linux.tar.gz"
cp -p "$stage/BUILDINFO.txt" "$new_dist/"
if $source_from_git; then
  cp -p "$stage/hello-$version-source.tar.gz" "$new_dist/"
else
  echo "release: made from the unpacked source archive of hello $version (its VERSION file):"
  echo "that archive is the source, so no other is made"
fi

# Each program, run once from its archive.
unpacked=$stage/unpacked
mkdir "$unpacked"
clean_environment tar -C "$unpacked" -xzf "$new_dist/$linux.tar.gz"
clean_environment unzip -q "$new_dist/$windows.zip" -d "$unpacked"
expect_greeting() { # name, output file, status
  if [[ $3 != 0 ]] || ! cmp -s "$2" <(printf 'Hello World!\n'); then
    echo "release: the packaged $1 did not print exactly the greeting (status $3):" >&2
    od -c "$2" | head -5 >&2
    exit 1
  fi
  echo "checked: the packaged $1 prints the greeting"
}
status=0
"$unpacked/$linux/bin/hello" >"$stage/linux.out" || status=$?
expect_greeting "hello (Linux)" "$stage/linux.out" $status
status=0
scripts/wine.sh "${HELLO_WINE_PREFIX:-build/wine-prefix}" "$unpacked/$windows/hello.exe" \
  >"$stage/windows.out" </dev/null || status=$?
expect_greeting "hello.exe (under Wine)" "$stage/windows.out" $status

(cd "$new_dist" && sha256sum -- *.zip *.tar.gz BUILDINFO.txt >SHA256SUMS)
chmod 0755 "$new_dist"
rm -rf dist
mv "$new_dist" dist
new_dist=''
echo
find dist -maxdepth 1 -type f -printf '%10s  %f\n' | sort -k 2
echo
cat dist/SHA256SUMS
