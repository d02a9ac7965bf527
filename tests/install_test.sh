#!/bin/bash
# Installs a build into a scratch prefix, in a French locale, runs what it
# installed, and checks that it installed exactly the program and its
# documents: the licence, the changelog, a README for its users (not the
# developers' one, nor an archive's), and the notices of what the program
# links in, with the licences, copyright and texts that the Debian packages
# give. Then a build of its own, from a copy of the source without git, in
# folders named with a space and an apostrophe, linked by lld (whose link
# map the notices are not derived from), with -O0 for its configuration and
# an absolute documents folder: it installs nothing, and says why; installed
# as root while the build is another user's, it leaves nothing of root's in
# the build folder (run by another user, that alone is skipped: status 77,
# once the rest has passed); configured to install without its notices, it
# puts every document in that folder; it has no exception support,
# unoptimised as it is; and CMake's File API says that -O0 built it. And
# distributors' builds, GCC's and clang's, with link-time optimisation
# (-flto=auto -ffat-lto-objects) and, for GCC's, a _FORTIFY_SOURCE of their
# own (3, warnings as errors), which stands: each installs with its notices.
# Where a documents folder cannot be made, no program is installed.
# Where a package it needs (the locales' sources, and for the build of its
# own clang and lld) is missing and this user cannot install it, the test
# is skipped: status 77.
# (The build of its own only with "own" after the folders: once a run.)
#   install_test.sh SOURCE_DIR BUILD_DIR [own]
set -euo pipefail
source_dir=$1 build=$2 own_build=${3-}
# In the build folder, not the temporary one: the installed program runs,
# and a temporary folder may be mounted noexec.
scratch=$(mktemp -d "$build/install_test.XXXXXX")
# The builds started beside the test, each in a process group of its own,
# end with it however it ends.
builds=()
trap '((${#builds[@]} == 0)) || kill -- "${builds[@]/#/-}" 2>/dev/null; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
# After a command that failed: install_missing.sh's status 69, a package
# that this user cannot install (named above), skips the test.
skip_if_unavailable() {
  local status=$?
  ((status != 69)) || exit 77
  exit "$status"
}
locales=$("$source_dir/tests/support/french_locale.sh" "$build/locales") || skip_if_unavailable
# From a folder of its own, which it must leave as it was: what it makes
# on the way is the build's.
mkdir "$scratch/here"
(cd "$scratch/here" && LOCPATH=$locales LC_ALL=fr_FR.UTF-8 cmake --install "$build" --prefix "$prefix" \
  >/dev/null)
if [[ -n $(ls -A "$scratch/here") ]]; then
  echo "cmake --install left files where it was run from: $(ls -A "$scratch/here")" >&2
  exit 1
fi

installed=$(cd "$prefix" && find . -type f | LC_ALL=C sort)
expected=$'./bin/hello\n./share/doc/hello/CHANGELOG.md\n./share/doc/hello/LICENSE\n./share/doc/hello/README.md\n./share/doc/hello/THIRD-PARTY-NOTICES.txt'
if [[ $installed != "$expected" ]]; then
  echo "installed: $installed" >&2
  exit 1
fi
"$prefix/bin/hello" >"$scratch/out"
cmp "$scratch/out" <(printf 'Hello World!\n')

docs=$prefix/share/doc/hello
# For the program's users, and about what is installed: not the developers'
# README, nor an archive's.
if ! grep -q -F 'THIRD-PARTY-NOTICES.txt' "$docs/README.md" ||
  grep -n -E 'scripts/test\.sh|SHA256SUMS|archive|sbom' "$docs/README.md" >&2; then
  echo "the README installed is not for the installed program's users" >&2
  exit 1
fi
notices=$(tr -s ' \n' '  ' <"$docs/THIRD-PARTY-NOTICES.txt")
for expected in "libgcc, GCC's runtime library licence (SPDX): GPL-3.0-or-later WITH GCC-exception-3.1" \
  "GCC is Copyright (C)" "GCC RUNTIME LIBRARY EXCEPTION" "GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007" \
  "==== LGPL-2.1-or-later WITH GCC-exception-2.0-note" "under the MIT licence, in LICENSE"; do
  [[ $notices == *"$expected"* ]] || { echo "the notices installed lack \"$expected\"" >&2; exit 1; }
done
echo "installed and ran: $prefix/bin/hello, with its users' README and its notices"
# Where its documents cannot go (a file stands where their folder must be),
# the install stops before the program.
mkdir -p "$scratch/blocked/share"
touch "$scratch/blocked/share/doc"
if cmake --install "$build" --prefix "$scratch/blocked" >"$scratch/blocked.log" 2>&1 ||
  [[ -e $scratch/blocked/bin/hello ]]; then
  cat "$scratch/blocked.log" >&2
  echo "with no way to its documents' folder, the install left bin/hello" >&2
  exit 1
fi
[[ $own_build == own ]] || exit 0
"$source_dir/scripts/install_missing.sh" clang-22:clang++-22 lld-22:ld.lld-22 || skip_if_unavailable

copy="$scratch/it's a source"
mkdir "$copy"
(cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")
bash "$source_dir/scripts/version.sh" >"$copy/VERSION"

# Distributors' builds, beside the one below.
distributor() { # name, C++ compiler, flags
  local folder=$scratch/$1
  if ! { CXX=$2 CXXFLAGS=$3 LDFLAGS="-flto=auto -ffat-lto-objects" cmake -S "$copy" -B "$folder" \
    -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF -DHELLO_WARNINGS_AS_ERRORS=ON &&
    cmake --build "$folder" -j "$(nproc)" && cmake --install "$folder" --prefix "$folder-prefix"; } \
    >"$folder.log" 2>&1 || [[ ! -s $folder-prefix/share/doc/hello/THIRD-PARTY-NOTICES.txt ]]; then
    cat "$folder.log" >&2
    echo "$1: not installed with its notices" >&2
    return 1
  fi
}
set -m
distributor lto-gcc g++ "-flto=auto -ffat-lto-objects -D_FORTIFY_SOURCE=3" &
builds+=($!)
distributor lto-clang clang++-22 "-flto=auto -ffat-lto-objects" &
builds+=($!)
set +m
own=$scratch/"it's a build"
mkdir -p "$own/.cmake/api/v1/query"
touch "$own/.cmake/api/v1/query/"{codemodel-v2,toolchains-v1,cache-v2}
# Release alone, whichever generator CMAKE_GENERATOR names: a multi-config
# one (Ninja Multi-Config) takes the configuration types and --config, a
# single-config one the build type, and neither warns of the other's.
cmake -S "$copy" -B "$own" --no-warn-unused-cli -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_BUILD_TYPE=Release -DCMAKE_CONFIGURATION_TYPES=Release \
  -DCMAKE_CXX_FLAGS_RELEASE=-O0 -DHELLO_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_DOCDIR=/usr/share/doc/hello >/dev/null
cmake --build "$own" --config Release -j 2 >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; exit 1; }
# A multi-config generator puts it in a folder named after the configuration.
program=$own/src/hello
[[ -e $program ]] || program=$own/src/Release/hello
grep -q -F "no THIRD-PARTY-NOTICES.txt for bin/hello" "$scratch/build.log" ||
  { cat "$scratch/build.log" >&2; echo "the build did not say that it made no notices" >&2; exit 1; }
# Not made, they are tried again by the next build, which may have what was
# missing then.
cmake --build "$own" --config Release >"$scratch/again.log" 2>&1 || { cat "$scratch/again.log" >&2; exit 1; }
grep -q -F "no THIRD-PARTY-NOTICES.txt for bin/hello" "$scratch/again.log" ||
  { cat "$scratch/again.log" >&2; echo "the next build did not try the notices again" >&2; exit 1; }
# Unoptimised, it links nothing of the C++ library's exception support
# either: a library call that may throw, which optimisation removes, would
# bring it, and the heap allocation of an exception with it.
symbols=$(nm "$program")
if grep -E '_Unwind_|__cxa_throw|__gxx_personality|__throw_' <<<"$symbols" >&2; then
  echo "built with -O0, bin/hello links the C++ library's exception support" >&2
  exit 1
fi
# Nothing installed, and why said; as root, in a build that is another
# user's. Only root can give a folder away: anyone else installs their own.
give_away() { ((EUID != 0)) || chown -R nobody: "$own"; }
give_away
if DESTDIR=$scratch/root cmake --install "$own" --config Release >"$scratch/install.log" 2>&1; then
  echo "installed without its notices" >&2
  exit 1
fi
grep -q -F "link map of LLVM's lld" "$scratch/install.log" || { cat "$scratch/install.log" >&2; exit 1; }
[[ ! -e $scratch/root ]] || { echo "installed, in part: $(find "$scratch/root")" >&2; exit 1; }
# The user's to install, the notices theirs to give: every document in the
# folder named, and nothing of root's left in the build folder. (Configured
# again by root, then given back: the user may have no way to the folder.)
cmake "$own" -DHELLO_INSTALL_WITHOUT_NOTICES=ON >/dev/null
give_away
DESTDIR=$scratch/root cmake --install "$own" --config Release >/dev/null
installed=$(cd "$scratch/root" && find . -type f | LC_ALL=C sort)
expected=$'./usr/bin/hello\n./usr/share/doc/hello/CHANGELOG.md\n./usr/share/doc/hello/LICENSE\n./usr/share/doc/hello/README.md'
if [[ $installed != "$expected" ]]; then
  echo "installed, with /usr/share/doc/hello for its documents: $installed" >&2
  exit 1
fi
if ((EUID == 0)) && [[ -n $(find "$own" -user root) ]]; then
  echo "cmake --install as root left files of root's in the build folder:" >&2
  find "$own" -user root >&2
  exit 1
fi
# What built it, as its build folder says: with the generator that its
# cache names, whichever CMAKE_GENERATOR chose.
/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import provenance
print(provenance.Build(sys.argv[2]).description("bin/hello"))' "$source_dir/scripts" "$program" \
  >"$scratch/built"
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$own/CMakeCache.txt")
built_by=$(grep -m 1 '^  bin/hello: ' "$scratch/built" || true)
if [[ -z $generator || $built_by != "  bin/hello: Clang 22."*", Release build, $generator" ]] ||
  ! grep -q -E '^    compiled with: (.* )?-O0 ' "$scratch/built"; then
  cat "$scratch/built" >&2
  echo "BUILDINFO.txt would not say that clang, -O0 and ${generator:-its generator} built it" >&2
  exit 1
fi
# Its folders named, not spelled: a name with a space or a quote, which CMake
# quotes, leaves no trace.
if grep -n -E "[\"']|it's a" "$scratch/built" >&2; then
  echo "BUILDINFO.txt would change with the build folder's name" >&2
  exit 1
fi
echo "refused without its notices, and why said; with an absolute documents folder," \
  "every document there; -O0 named"
for started in "${builds[@]}"; do wait "$started"; done
builds=()
# The distributor's level, and only theirs: warnings as errors, a second
# definition would have stopped the build.
fortify=$(grep -o -E -- '-D_FORTIFY_SOURCE=[0-9]+' "$scratch/lto-gcc/compile_commands.json" | sort -u)
[[ $fortify == -D_FORTIFY_SOURCE=3 ]] ||
  { echo "with -D_FORTIFY_SOURCE=3 in CXXFLAGS, the build compiled with: $fortify" >&2; exit 1; }
echo "with link-time optimisation, GCC's and clang's builds installed with their notices;" \
  "a distributor's _FORTIFY_SOURCE stands"
if ((EUID != 0)); then
  echo "skipped: what cmake --install as root leaves in a build folder of another user's" \
    "(needs root, to hand the folder to nobody and install as root)"
  exit 77
fi
echo "as root, nothing of root's left in the build folder"
