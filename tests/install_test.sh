#!/bin/bash
# Installs a build into a scratch prefix, in a French locale, runs what it
# installed, and checks that it installed exactly the program and its
# documents: the licence, the changelog, a README for its users (not the
# developers' one, nor an archive's), and the notices of what the program links in, with the
# licences, copyright and texts that the Debian packages give:
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
# In the build folder, not the temporary one: the installed program runs,
# and a temporary folder may be mounted noexec.
scratch=$(mktemp -d "$build/install_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
locales=$("$source_dir/tests/support/french_locale.sh" "$build/locales")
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
for expected in "libstdc++, GCC's C++ library licence (SPDX): GPL-3.0-or-later WITH GCC-exception-3.1" \
  "GCC is Copyright (C)" "GCC RUNTIME LIBRARY EXCEPTION" "GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007" \
  "==== LGPL-2.1-or-later WITH GCC-exception-2.0-note" "under the MIT licence, in LICENSE"; do
  [[ $notices == *"$expected"* ]] || { echo "the notices installed lack \"$expected\"" >&2; exit 1; }
done
echo "installed and ran: $prefix/bin/hello, with its users' README and its notices"
