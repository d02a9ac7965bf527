#!/bin/bash
# Installs, from Debian's packages, those of the named packages whose probe
# fails, in one apt-get run; does nothing when every probe succeeds:
#   scripts/install_missing.sh [--no-recommends] PACKAGE:PROBE...
# A probe is a command to find on the PATH, or an absolute path that must
# exist. --no-recommends leaves out the packages they recommend (diffoscope
# recommends a tool for every format it can read). Installing needs root.
set -euo pipefail
options=()
if [[ ${1-} == --no-recommends ]]; then
  options=(--no-install-recommends)
  shift
fi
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
# On standard error, as everything said here: a caller's standard output
# may be a file that this would change (the signing's goes into BUILDINFO.txt).
echo "installing: ${missing[*]}" >&2
apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
