#!/bin/bash
# Installs, from Debian's packages, those of the named packages whose probe
# fails, in one apt-get run; does nothing when every probe succeeds:
#   scripts/install_missing.sh PACKAGE:PROBE...
# A probe is a command to find on the PATH, or an absolute path that must
# exist. Installing needs root.
set -euo pipefail
missing=()
for pair in "$@"; do
  package=${pair%%:*} probe=${pair#*:}
  if [[ $probe == /* ]]; then
    [[ -e $probe ]] || missing+=("$package")
  else
    command -v "$probe" >/dev/null 2>&1 || missing+=("$package")
  fi
done
((${#missing[@]} > 0)) || exit 0
echo "installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
