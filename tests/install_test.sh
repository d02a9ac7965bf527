#!/bin/bash
# Installs a build into a scratch prefix, runs what it installed, and checks
# that nothing else was installed:
#   install_test.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f | sort)
expected=$'./bin/hello\n./share/doc/hello/CHANGELOG.md\n./share/doc/hello/LICENSE\n./share/doc/hello/README.md'
if [[ $installed != "$expected" ]]; then
  echo "installed: $installed" >&2
  exit 1
fi
"$prefix/bin/hello" >"$prefix/out"
cmp "$prefix/out" <(printf 'Hello World!\n')
echo "installed and ran: $prefix/bin/hello"
