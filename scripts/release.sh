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
# as this script builds them, each with its link map beside it (PROGRAM.map),
# from which the licence notices of what it links in are derived. They ship
# stripped. Every archive holds THIRD-PARTY-NOTICES.txt and BUILDINFO.txt;
# the Windows archives hold text with CR LF line ends. It installs what it
# needs where it is missing. The same commit gives the same bytes in any
# folder, at any time, under any umask (entries sorted, times the commit's or
# SOURCE_DATE_EPOCH's, owners and modes fixed), with the tool versions that
# BUILDINFO.txt names; every one of them must come from a Debian package.
# Each packaged program must carry the version and commit, and is run before
# SHA256SUMS is written, hello.exe under Wine, and must print exactly the
# greeting. In the unpacked source archive, without git, it takes the
# version from the file VERSION there and makes the same programs' archives
# (the source archive is made from git only). With --sign, the Windows
# programs are signed (scripts/sign.sh says how), and BUILDINFO.txt says by
# whom, but for the Linux archive's copy: that archive, and the source, are
# the unsigned release's. It holds in any locale, in a checkout reached
# through a symbolic link, and whatever compiler or flags the environment
# names: every tool speaks English here, the folder is taken as it
# physically is, and the builds take nothing from the environment but the
# PATH, whose tools must be Debian's.
set -euo pipefail
# A failure inside $( ) stops the release too, as anywhere else.
shopt -s inherit_errexit
# Every tool whose output is read here, the linker that writes the link maps
# included, speaks one language.
export LC_ALL=C
# Paths given are the caller's: taken from the folder the release started in.
invoked_from=$PWD
from_caller() { if [[ -z $1 || $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$invoked_from/$1"; fi; }
[[ ! -v HELLO_SIGNING_PASSWORD_FILE ]] ||
  HELLO_SIGNING_PASSWORD_FILE=$(from_caller "$HELLO_SIGNING_PASSWORD_FILE")
cd "$(cd "$(dirname "$0")/.." && pwd -P)"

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

scripts/install_missing.sh cmake:cmake g++:g++ python3:/usr/bin/python3 \
  python3-debian:/usr/lib/python3/dist-packages/debian/copyright.py \
  python3-pyelftools:/usr/lib/python3/dist-packages/elftools/dwarf/dwarfinfo.py \
  g++-mingw-w64-x86-64-win32:x86_64-w64-mingw32-g++-win32 wine64:/usr/lib/wine/wine64 \
  zip:zip unzip:unzip git:git googletest:/usr/src/googletest/googletest

# The builds, and the version they write into the programs, take nothing
# from the environment but the PATH, the home folder (where git keeps which
# checkouts it trusts) and where temporary files go: not the compiler, its
# flags, CMake's defaults or git's.
clean_environment() {
  env -i PATH="$PATH" HOME="$HOME" LC_ALL=C ${TMPDIR:+TMPDIR="$TMPDIR"} "$@"
}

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
  echo "a commit: commit them (git status shows them), or try things out with" >&2
  echo "scripts/release.sh --allow-dirty, which marks the version dirty." >&2
  exit 1
fi
# The source archive is made from git, in a checkout of the commit. It takes
# what git archive takes, which the repository's own info/attributes could
# change (leaving files out, rewriting them): none may be set there.
source_from_git=false
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" &&
  $(git rev-parse HEAD 2>/dev/null) == "$commit" ]]; then
  source_from_git=true
  info_attributes=$(git rev-parse --git-path info/attributes)
  if [[ -f $info_attributes ]] && grep -q -v -E '^[[:space:]]*(#|$)' "$info_attributes"; then
    echo "release: $info_attributes sets attributes that would change the source archive;" >&2
    echo "empty it, or move it away, to make the release" >&2
    exit 1
  fi
elif [[ ! -f VERSION ]]; then
  echo "release: no source archive can be made here: neither a git checkout of this" >&2
  echo "commit nor the unpacked source archive (with its VERSION file)" >&2
  exit 1
fi
epoch=${SOURCE_DATE_EPOCH:-$commit_time}
echo "hello $version (commit $commit; the version from CHANGELOG.md, by scripts/version.sh)," \
  "files dated $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"

if ((${#programs[@]} == 0)); then
  build=build/dist
  # Configured afresh, with the compilers named: a build folder configured
  # earlier decides nothing either.
  rm -rf "$build"
  clean_environment cmake -S . -B "$build/linux" -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF >/dev/null
  clean_environment cmake --build "$build/linux" --target hello -j 2 >/dev/null
  clean_environment cmake -S . -B "$build/windows" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DHELLO_BUILD_TESTS=ON \
    -DHELLO_GOOGLETEST_MINGW="${HELLO_GOOGLETEST_MINGW:-$PWD/build/googletest-mingw}" >/dev/null
  clean_environment cmake --build "$build/windows" --target hello conformance_test -j 2 >/dev/null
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

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
windows=hello-$version-windows-x86_64
conformance=$windows-conformance
linux=hello-$version-linux-x86_64
mkdir -p "$stage/$windows" "$stage/$conformance" "$stage/$linux/bin"
for program in "${programs[@]}"; do
  [[ -f $program.map ]] || { echo "release: no link map $program.map" >&2; exit 1; }
done

# The Debian packages of a file or command, a name a line, as dpkg knows it
# (which may be under /bin where the PATH finds /usr/bin).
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
# What built a program, as its own build recorded it: the CMake build folder
# above it, and there the compiler CMake found and the flags it was given.
build_folder() {
  local folder
  folder=$(dirname "$(readlink -f "$1")")
  while [[ $folder != / && ! -f $folder/CMakeCache.txt ]]; do folder=$(dirname "$folder"); done
  [[ -f $folder/CMakeCache.txt ]] || {
    echo "release: $1 is not in a CMake build folder, which says what built it" >&2
    exit 1
  }
  echo "$folder"
}
recorded() { # build folder, CMake file of CMakeFiles/VERSION/ or CMakeCache.txt, variable
  if [[ $2 == CMakeCache.txt ]]; then
    sed -n "s/^$3:[A-Z]*=//p" "$1/$2"
  else
    sed -n "s/^set($3 \"\\(.*\\)\")$/\\1/p" "$1"/CMakeFiles/[0-9]*/"$2"
  fi
}
# Each program's tools, and a line of BUILDINFO.txt on how it was built.
strips=(strip x86_64-w64-mingw32-strip x86_64-w64-mingw32-strip)
names=(bin/hello hello.exe conformance_test.exe)
mkdir "$stage/tools"
for i in "${!programs[@]}"; do
  folder=$(build_folder "${programs[i]}")
  compiler=$(recorded "$folder" CMakeCXXCompiler.cmake CMAKE_CXX_COMPILER)
  tools=("$(recorded "$folder" CMakeCache.txt CMAKE_COMMAND)" "$compiler"
    "$("$compiler" -print-prog-name=cc1plus)" "$("$compiler" -print-prog-name=ld)" "${strips[i]}")
  resource_compiler=$(recorded "$folder" CMakeRCCompiler.cmake CMAKE_RC_COMPILER 2>/dev/null || true)
  [[ -z $resource_compiler ]] || tools+=("$resource_compiler")
  for tool in "${tools[@]}"; do packages_of "$tool"; done | sort -u >"$stage/tools/$i"
  flags=$(recorded "$folder" CMakeCache.txt CMAKE_CXX_FLAGS)$(recorded "$folder" CMakeCache.txt CMAKE_EXE_LINKER_FLAGS)
  printf '  %-21s %s %s (%s), %s build, %s\n' "${names[i]}" \
    "$(recorded "$folder" CMakeCXXCompiler.cmake CMAKE_CXX_COMPILER_ID)" \
    "$(recorded "$folder" CMakeCXXCompiler.cmake CMAKE_CXX_COMPILER_VERSION)" \
    "$(readlink -f "$compiler")" "$(recorded "$folder" CMakeCache.txt CMAKE_BUILD_TYPE)" \
    "$(if [[ -n $flags ]]; then echo "with the flags $flags besides the project's"; else
      echo "the project's flags only"; fi)" >>"$stage/built_with"
done
# Debian's Python reads the copyright files and writes the SBOMs, whatever
# else the PATH finds first.
python=/usr/bin/python3
# Besides the programs' tools, those that made the rest: the CMake this
# runs, the archives, the source archive and the version (git), the notices
# (Python and its modules that read Debian's copyright files and the
# programs' debugging information) and HOWTO.txt's usage (Wine).
for tool in cmake zip gzip tar git "$python" /usr/lib/python3/dist-packages/debian/copyright.py \
  /usr/lib/python3/dist-packages/elftools/dwarf/dwarfinfo.py /usr/lib/wine/wine64; do
  packages_of "$tool"
done >"$stage/packaging_tools"
# What each program links in, derived once from its link map (a library of
# unknown licence stops the release here): the notices' and the SBOMs'
# libraries, and the packages that BUILDINFO.txt names besides the tools.
mkdir "$stage/derived"
for i in "${!programs[@]}"; do
  "$python" scripts/notices.py derive "${programs[i]}.map" >"$stage/derived/$i.json"
done
"$python" -c 'import json, sys
for file in sys.argv[1:]:
    for package in json.load(open(file))["packages"]: print(package["package"])' \
  "$stage"/derived/*.json >"$stage/libraries"
packages=$(sort -u "$stage"/tools/* "$stage/packaging_tools" "$stage/libraries")
{
  echo "hello $version"
  echo "commit $commit"
  echo "SOURCE_DATE_EPOCH $epoch ($(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ))"
  if [[ $version == *dirty ]]; then echo "made from a working tree with uncommitted changes"; fi
  echo
  echo "Each program as its build recorded it:"
  cat "$stage/built_with"
  echo
  echo "Built and packaged on Debian with these packages; the same versions give the same bytes:"
  for package in $packages; do
    dpkg-query -W -f='${binary:Package} ${Version}\n' "$package"
  done
} >"$stage/BUILDINFO.txt"

# Stripped: the rest is debugging data of the toolchain's own libraries. A
# Windows program is dated when stripped: with the release's time.
strip -o "$stage/$linux/bin/hello" "${programs[0]}"
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip -o "$stage/$windows/hello.exe" "${programs[1]}"
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip \
  -o "$stage/$conformance/conformance_test.exe" "${programs[2]}"

# Linux: a README for its users; the licence and the changelog as they are.
scripts/fill_in.sh packaging/README-linux.md "$version" "$commit" >"$stage/$linux/README.md"
cp LICENSE CHANGELOG.md "$stage/BUILDINFO.txt" "$stage/$linux/"
notices() { # title, the licence file's name, NAME=DERIVED...
  "$python" scripts/notices.py write --title "$1" --licence-file "$2" \
    --source "its source is hello-$version-source.tar.gz, published beside this archive." "${@:3}"
}
notices "hello $version, Linux x86-64" LICENSE "bin/hello=$stage/derived/0.json" \
  >"$stage/$linux/THIRD-PARTY-NOTICES.txt"

# With --sign: the Windows programs signed before their SBOMs hash them, and
# the signature's lines added to BUILDINFO.txt, after the Linux archive's copy.
sign() {
  scripts/sign.sh "$signing_key" "$project_url" "$timestamp_url" \
    "$stage/$windows/hello.exe" "$stage/$conformance/conformance_test.exe" >>"$stage/BUILDINFO.txt"
  # The Windows archives' programs are osslsigncode's work too.
  packages_of osslsigncode | tee -a "$stage/tools/1" >>"$stage/tools/2"
}
if [[ -n $signing_key && -v HELLO_SIGNING_PASSWORD ]]; then
  HELLO_SIGNING_PASSWORD=$HELLO_SIGNING_PASSWORD sign
elif [[ -n $signing_key ]]; then
  sign
fi

# Windows: text for Notepad, with CR LF line ends and .txt names.
crlf() { sed 's/\r$//; s/$/\r/'; }
fill_in() { scripts/fill_in.sh "$1" "$version" "$commit" | crlf; }
fill_in packaging/README-windows.txt >"$stage/$windows/README.txt"
# The conformance test's usage, as it prints it: one text, never two.
scripts/wine.sh "${HELLO_WINE_PREFIX:-build/wine-prefix}" "${programs[2]}" '/?' </dev/null | tr -d '\r' |
  sed 's/^./    &/' >"$stage/usage"
grep -q '^    Usage: ' "$stage/usage" || { echo "release: conformance_test.exe /? printed no usage" >&2; exit 1; }
fill_in packaging/HOWTO-conformance.txt |
  awk -v usage="$stage/usage" '$0 == "@USAGE@\r" { while ((getline line <usage) > 0) print line "\r"; next } { print }' \
    >"$stage/$conformance/HOWTO.txt"
rm "$stage/usage"
# The changelog as plain text: no Markdown links, code marks or heading
# marks; headings underlined.
sed -E 's/`//g; s/\[([^]]*)\]\(([^)]*)\)/\1 (\2)/g; s/^(#+) \[([^]]*)\]/\1 \2/' CHANGELOG.md |
  awk '/^# / { t = substr($0, 3); print t; gsub(/./, "=", t); print t; next }
       /^## / { t = substr($0, 4); print t; gsub(/./, "-", t); print t; next }
       /^### / { print substr($0, 5) ":"; next }
       { print }' | crlf >"$stage/$windows/CHANGELOG.txt"
notices "hello $version, Windows x86-64" LICENSE.txt "hello.exe=$stage/derived/1.json" |
  crlf >"$stage/$windows/THIRD-PARTY-NOTICES.txt"
notices "hello $version conformance test, Windows x86-64" LICENSE.txt \
  "conformance_test.exe=$stage/derived/2.json" | crlf >"$stage/$conformance/THIRD-PARTY-NOTICES.txt"

# Each archive's SBOM: its program, as stripped, what it links in, and the
# tools that made it.
sbom() { # archive folder, program's name there, the program's index
  "$python" scripts/sbom.py "$version" "$commit" "$epoch" "$1" "$stage/tools/$3" \
    "$2=$stage/$1/$2=$stage/derived/$3.json" >"$stage/$1/sbom.cdx.json"
}
sbom "$linux" bin/hello 0
sbom "$windows" hello.exe 1
sbom "$conformance" conformance_test.exe 2
for folder in "$windows" "$conformance"; do
  crlf <LICENSE >"$stage/$folder/LICENSE.txt"
  crlf <"$stage/BUILDINFO.txt" >"$stage/$folder/BUILDINFO.txt"
done

# What the archives record besides the bytes: fixed modes, one time.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$linux/bin/hello" "$stage/$windows/hello.exe" \
  "$stage/$conformance/conformance_test.exe"
find "$stage" -exec touch -h -d "@$epoch" {} +

rm -rf dist
mkdir dist
dist=$PWD/dist
zip_folder() { # folder: its files in name order, no extra fields, no folder entries
  (cd "$stage" && find "$1" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q -9 "$dist/$1.zip" -@)
}
zip_folder "$windows"
zip_folder "$conformance"
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$linux" | gzip -9 -n >"dist/$linux.tar.gz"
cp -p "$stage/BUILDINFO.txt" dist/
# The source: the commit as git archives it (with --allow-dirty, the tree's
# uncommitted changes in a commit of their own, dated like the rest), and
# the file VERSION, from which a build without git takes its version. Made
# the same whatever git is set to: the settings that shape an archive's
# bytes are given here, over the user's and the repository's.
if $source_from_git; then
  source=HEAD
  if [[ $version == *dirty ]]; then
    source=$(GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
      GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release GIT_COMMITTER_NAME=release \
      GIT_COMMITTER_EMAIL=release git stash create)
  fi
  echo "$version $commit $commit_time" >"$stage/VERSION"
  chmod 0644 "$stage/VERSION"
  GIT_ATTR_NOSYSTEM=1 git -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf \
    -c core.attributesFile=/dev/null archive --format=tar --prefix="hello-$version/" \
    --add-file="$stage/VERSION" "$source" |
    gzip -9 -n >"dist/hello-$version-source.tar.gz"
else
  echo "release: made from the unpacked source archive of hello $version (its VERSION file):"
  echo "that archive is the source, so no other is made"
fi

# Each program, run once from its archive.
unpacked=$stage/unpacked
mkdir "$unpacked"
tar -C "$unpacked" -xzf "dist/$linux.tar.gz"
unzip -q "dist/$windows.zip" -d "$unpacked"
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

(cd dist && LC_ALL=C sha256sum -- *.zip *.tar.gz BUILDINFO.txt >SHA256SUMS)
echo
find dist -maxdepth 1 -type f -printf '%10s  %f\n' | LC_ALL=C sort -k 2
echo
cat dist/SHA256SUMS
