#!/bin/bash
# Runs a Windows program under Wine, in a prefix of the caller's, which it
# makes on first use:
#   scripts/wine.sh PREFIX [PROGRAM [ARGUMENTS...]]
# Without a program it only makes the prefix. Wine says nothing unless
# WINEDEBUG asks it to, and installs neither Mono nor Gecko. Every process
# Wine starts for the prefix has WINEPREFIX=PREFIX in its environment, by
# which tests/windows/wine_server.sh finds the ones left behind.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDLLOVERRIDES='mscoree,mshtml=' WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
made=$prefix/.made
if [[ ! -e $made ]]; then
  mkdir -p "$prefix"
  # One caller makes it; any other waits, then finds it made.
  exec {lock}>"$prefix/.making"
  flock "$lock"
  if [[ ! -e $made ]]; then
    # The lock stays here: a Wine server this starts would hold it for life.
    "$wine" wineboot --init </dev/null >/dev/null 2>&1 {lock}>&-
    touch "$made"
  fi
  exec {lock}>&-
fi
(($# > 0)) || exit 0
exec "$wine" "$@"
