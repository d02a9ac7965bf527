#!/bin/bash
# Runs a Windows program under Wine, in a prefix of the caller's, which it
# makes on first use:
#   scripts/wine.sh PREFIX [PROGRAM [ARGUMENTS...]]
# Without a program it only makes the prefix. Wine says nothing unless
# WINEDEBUG asks it to, and installs neither Mono nor Gecko. The prefix is
# the one named, whatever WINEPREFIX the caller's environment has.
#
# A Wine server listens in a folder of the temporary one, and a program
# finds it there only under the TMPDIR it was started with: under another,
# it would start a second server for the same prefix. So the prefix keeps
# its own, and one server serves it whatever TMPDIR a caller has
# (tests/windows/wine_server.sh ends it through the same folder).
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix TMPDIR=$prefix/.server WINEDLLOVERRIDES='mscoree,mshtml=' \
  WINEDEBUG=${WINEDEBUG:--all}
mkdir -p "$TMPDIR"
# Wine's loader, started without a preloader (Debian's has none), is placed
# at 0x7d000000 and must then have 0x7ffe0000, where Windows keeps the data
# it shares with every process: a kernel that starts the heap anywhere in the
# 1 GiB above the loader puts it there now and then, and that Wine process
# ends with status 1 before it runs anything, which the program that started
# it sees as error 1359 from CreateProcessW (4 starts in 17,000 here).
# With address randomisation off for Wine's processes (inherited by every
# one they start), the heap starts right after the loader. Where the system
# refuses that (a container's seccomp filter, say), Wine runs as it is.
wine=(/usr/lib/wine/wine64)
if setarch -R true 2>/dev/null; then
  wine=(setarch -R "${wine[@]}")
fi
made=$prefix/.made
if [[ ! -e $made ]]; then
  # One caller makes it; any other waits, then finds it made.
  exec {lock}>"$prefix/.making"
  flock "$lock"
  if [[ ! -e $made ]]; then
    # The lock stays here: a Wine server this starts would hold it for life.
    "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1 {lock}>&-
    touch "$made"
  fi
  exec {lock}>&-
fi
(($# > 0)) || exit 0
exec "${wine[@]}" "$@"
