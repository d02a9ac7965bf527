#!/bin/bash
# Starts or stops the one Wine server that the Windows tests share.
#   wine_server.sh start|stop WINESERVER WINE PREFIX
# WINEPREFIX must name PREFIX. The server's process id is kept in the prefix,
# so that stopping ends exactly the server this run started.
set -euo pipefail
action=$1 wineserver=$2 wine=$3 prefix=$4
pid_file=$prefix/.test-server.pid

case $action in
start)
  mkdir -p "$prefix"
  # In the foreground of its own session, so that its id is the one we hold
  # and it does not keep the test runner's pipes open.
  setsid "$wineserver" --foreground --persistent </dev/null >"$prefix/.server.log" 2>&1 &
  echo $! >"$pid_file"
  # The first start of a new prefix sets it up; later ones are quick.
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  kill -0 "$(cat "$pid_file")"
  ;;
stop)
  [[ -f $pid_file ]] || exit 0
  pid=$(cat "$pid_file")
  rm -f "$pid_file"
  kill "$pid" 2>/dev/null || exit 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || exit 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|stop WINESERVER WINE PREFIX" >&2
  exit 2
  ;;
esac
