#!/bin/bash
# Installs, from Debian's packages, those of the named packages whose probe
# fails, in one apt-get run; does nothing when every probe succeeds:
#   scripts/install_missing.sh [--no-recommends] [--release] PACKAGE:PROBE...
# A probe is a command to find on the PATH, or an absolute path that must
# exist. --no-recommends leaves out the packages they recommend (diffoscope
# recommends a tool for every format it can read). --release adds what the
# release builds and packs with, for the release and for the tests, which
# build the same. Installing needs root:
# run by another user with something missing, it names what is missing and
# the command that would install it, and ends with status 69, installing
# nothing.
# Tests that run at once may each ask for the same package: one installs at
# a time, under a lock of the machine's, and each probes again once it holds
# it, so that what another has just installed is not installed twice.
# apt-get waits for dpkg's own lock, which anything else that installs takes.
set -euo pipefail
options=()
if [[ ${1-} == --no-recommends ]]; then
  options=(--no-install-recommends)
  shift
fi
if [[ ${1-} == --release ]]; then
  shift
  set -- cmake:cmake g++:g++ git:git zip:zip unzip:unzip python3:/usr/bin/python3 \
    python3-debian:/usr/lib/python3/dist-packages/debian/copyright.py \
    llvm-22:/usr/lib/llvm-22/bin/llvm-dwarfdump dpkg-dev:dpkg-shlibdeps googletest:/usr/src/googletest/googletest \
    g++-mingw-w64-x86-64-win32:x86_64-w64-mingw32-g++-win32 wine64:/usr/lib/wine/wine64 "$@"
fi

# The packages whose probe fails, into `missing`; those probes, each with
# its package, into `not_found`.
probe() {
  local pair package probe
  missing=() not_found=''
  for pair in "$@"; do
    package=${pair%%:*} probe=${pair#*:}
    if [[ $probe == /* ]]; then
      [[ -e $probe ]] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
    fi
    missing+=("$package")
    not_found+="${not_found:+, }$probe (package $package)"
  done
}

probe "$@"
((${#missing[@]} > 0)) || exit 0
# On standard error, as everything said here: a caller's standard output
# may be a file that this would change (the signing's goes into BUILDINFO.txt).
if ((EUID != 0)); then
  printf -v install '%q ' apt-get install "${options[@]}" "${missing[@]}"
  echo "not found: $not_found" >&2
  echo "installing needs root: as root, ${install% }" >&2
  exit 69
fi
mkdir -p /run/lock
exec {lock}>/run/lock/hello-install_missing.lock
flock "$lock"
probe "$@"
((${#missing[@]} > 0)) || exit 0
echo "installing: ${missing[*]}" >&2
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
apt_get update -qq >&2
apt_get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
