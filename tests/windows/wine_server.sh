#!/bin/bash
# Starts or stops the one Wine server that the Windows tests of a run share:
#   wine_server.sh start|stop WINESERVER PREFIX
# The server's process id is kept in the prefix, so that stopping ends
# exactly the server this run started. Before it, stopping ends by process
# id every process still running for the prefix: Wine's own services
# (services.exe, winedevice.exe, plugplay.exe, svchost.exe...) outlive the
# programs, and once the server is gone they would wait for ever.
set -euo pipefail
action=$1 wineserver=$2 prefix=$(realpath -m "$3")
pid_file=$prefix/.test-server.pid
here=$(dirname "$0")

# True while any of the processes runs: an ended one whose parent does not
# collect it lingers as a zombie, which a signal still reaches.
running() {
  local pid state
  for pid in "$@"; do
    state=$(sed 's/.*) //' 2>/dev/null </proc/"$pid"/stat | cut -d ' ' -f 1)
    [[ -z $state || $state == Z ]] || return 0
  done
  return 1
}

# Ends the processes, politely first.
end() {
  (($# > 0)) || return 0
  kill "$@" 2>/dev/null || true
  for _ in $(seq 100); do
    running "$@" || return 0
    sleep 0.05
  done
  kill -KILL "$@" 2>/dev/null || true
}

case $action in
start)
  mkdir -p "$prefix"
  # In the foreground of its own session, so that its id is the one we hold
  # and it does not keep the test runner's pipes open.
  WINEPREFIX=$prefix setsid "$wineserver" --foreground --persistent </dev/null \
    >"$prefix/.server.log" 2>&1 &
  echo $! >"$pid_file"
  # Until it listens, a Wine program would start a server of its own, and
  # this one, finding it there, would give way: wait for its socket, in a
  # folder of the temporary one that Wine names by the prefix's device and
  # inode.
  server_folder=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
  listening() { compgen -G "/tmp/*wine*/$server_folder/socket" >/dev/null; }
  for _ in $(seq 600); do
    ! listening || break
    kill -0 "$(cat "$pid_file")" || { cat "$prefix/.server.log" >&2; exit 1; }
    sleep 0.05
  done
  listening || { echo "the Wine server did not listen within 30 s" >&2; exit 1; }
  # A first program makes the prefix if need be, and has Wine start its
  # services here, with nothing of a test's open: a test whose output is a
  # pipe would otherwise wait for ever for them to close it.
  "$here/../../scripts/wine.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
  kill -0 "$(cat "$pid_file")"
  ;;
stop)
  [[ -f $pid_file ]] || exit 0
  server=$(cat "$pid_file")
  rm -f "$pid_file"
  # Nothing started from here may carry the prefix, or it would be found.
  unset WINEPREFIX
  left=()
  for environment in /proc/[0-9]*/environ; do
    pid=${environment#/proc/} pid=${pid%/environ}
    [[ $pid != "$server" ]] || continue
    if tr '\0' '\n' 2>/dev/null <"$environment" | grep -q -x -F "WINEPREFIX=$prefix"; then
      left+=("$pid")
    fi
  done
  ((${#left[@]} == 0)) || echo "ending ${#left[@]} Wine processes left behind: ${left[*]}"
  end "${left[@]}"
  end "$server"
  ;;
*)
  echo "usage: $0 start|stop WINESERVER PREFIX" >&2
  exit 2
  ;;
esac
