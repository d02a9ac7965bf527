#!/bin/bash
# Starts or stops the one Wine server that the Windows tests of a run share,
# through the server's own control options:
#   wine_server.sh start|stop WINESERVER PREFIX
# `wineserver -k` ends the prefix's server, and with it every Wine process
# of the prefix, Wine's own services (services.exe, winedevice.exe,
# plugplay.exe...) among them: they live only as long as their server. A
# run interrupted before its stop (Ctrl-C, ctest --stop-on-failure) leaves
# its server and services running: the start ends them first, and says so.
set -euo pipefail
action=$1 wineserver=$2 prefix=$(realpath -m "$3")
here=$(dirname "$0")
# A contributor's own `wine` on the tests' prefix (WINEPREFIX exported to
# it) starts a server of its own, under the contributor's TMPDIR: Wine
# names the server's folder in the prefix (wineserver) and looks for it in
# the temporary one. (Asked where there is none, it makes one.)
own_tmpdir=${TMPDIR:-/tmp}
server_folder=$(cat "$prefix/wineserver" 2>/dev/null || true)
# Whatever prefix the caller's environment names, this one is the tests'.
# Its server is found in a folder of the temporary one that scripts/wine.sh
# keeps in the prefix, as every Wine program of the tests is run.
export WINEPREFIX=$prefix TMPDIR=$prefix/.server
mkdir -p "$TMPDIR"

# Ends the prefix's server, if one runs, and waits until it has gone; true
# if there was one.
end_server() {
  "$wineserver" -k 2>/dev/null || return 1
  "$wineserver" -w
}

case $action in
start)
  # A server left running would keep the prefix, and the new one give way.
  if [[ -n $server_folder && -d $own_tmpdir/$server_folder && $own_tmpdir != "$TMPDIR" ]] &&
    TMPDIR=$own_tmpdir end_server; then
    echo "ended the Wine server, and every Wine process, that wine run by hand with" \
      "WINEPREFIX=$prefix had started"
  fi
  if end_server; then
    echo "ended the Wine server, and every Wine process, that an earlier run left" \
      "running for $prefix"
  fi
  # It goes to the background once it listens, with nothing of the test
  # runner's open: the runner would otherwise wait for its output to close.
  "$wineserver" -p </dev/null >"$prefix/.server.log" 2>&1 ||
    { cat "$prefix/.server.log" >&2; exit 1; }
  # A first program makes the prefix if need be, and has Wine start its
  # services here, with nothing of a test's open: a test whose output is a
  # pipe would otherwise wait for ever for them to close it.
  "$here/../../scripts/wine.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
  ;;
stop)
  end_server || echo "no Wine server ran for $prefix"
  ;;
*)
  echo "usage: $0 start|stop WINESERVER PREFIX" >&2
  exit 2
  ;;
esac
