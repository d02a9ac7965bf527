#!/bin/bash
# Starts or stops the one Wine server that the Windows tests of a run share:
#   wine_server.sh start|stop WINESERVER PREFIX
# Stopping ends by process id every process still running for the prefix,
# the server last: Wine's own services (services.exe, winedevice.exe,
# plugplay.exe, svchost.exe...) outlive the programs, and once the server is
# gone they would wait for ever. A run interrupted before its stop (Ctrl-C,
# ctest --stop-on-failure) leaves all of them running: starting ends them
# first, and says so.
set -euo pipefail
action=$1 wineserver=$2 prefix=$(realpath -m "$3")
here=$(dirname "$0")
# Nothing started from here may carry the prefix, or it would be found.
unset WINEPREFIX

# The processes running for the prefix, into `programs` and `servers`: every
# process Wine starts for it has WINEPREFIX=PREFIX in its environment
# (scripts/wine.sh), and so has the server this script starts. One grep
# reads them all, each environment's NUL-ended entries as lines.
find_processes_of_prefix() {
  local environment pid command
  programs=() servers=()
  while read -r environment; do
    pid=${environment#/proc/} pid=${pid%/environ}
    read -r command 2>/dev/null <"/proc/$pid/comm" || continue
    if [[ $command == wineserver* ]]; then
      servers+=("$pid")
    else
      programs+=("$pid")
    fi
  done < <(LC_ALL=C grep -l -s -z -x -F "WINEPREFIX=$prefix" /proc/[0-9]*/environ || true)
}

# True while any of the processes runs: an ended one whose parent does not
# collect it lingers as a zombie, which a signal still reaches.
running() {
  local pid stat
  for pid in "$@"; do
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    stat=${stat##*) }
    [[ ${stat%% *} == Z ]] || return 0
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

# Ends the processes found, the servers last: a Wine program ends on a
# signal only while its server is there.
end_processes_found() {
  end "${programs[@]}"
  end "${servers[@]}"
}

case $action in
start)
  mkdir -p "$prefix"
  # A server left running would keep the prefix, and the new one give way.
  find_processes_of_prefix
  if ((${#programs[@]} + ${#servers[@]} > 0)); then
    echo "ending what an earlier run left behind: Wine server ${servers[*]:-none}," \
      "${#programs[@]} Wine processes ${programs[*]}"
    end_processes_found
  fi
  # The server listens on a socket in a folder of the temporary one, which
  # Wine names by the prefix's device and inode. None runs for the prefix
  # now: a socket there is one that a server killed outright left, and would
  # pass for the new one's.
  server_folder=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
  listening() { compgen -G "/tmp/*wine*/$server_folder/socket" >/dev/null; }
  ! listening || rm -f /tmp/*wine*/"$server_folder"/socket
  # In the foreground of its own session, so that its id is the one we hold
  # and it does not keep the test runner's pipes open.
  WINEPREFIX=$prefix setsid "$wineserver" --foreground --persistent </dev/null \
    >"$prefix/.server.log" 2>&1 &
  server=$!
  # Until it listens, a Wine program would start a server of its own, and
  # this one, finding it there, would give way: wait for its socket.
  for _ in $(seq 600); do
    ! listening || break
    kill -0 $server || { cat "$prefix/.server.log" >&2; exit 1; }
    sleep 0.05
  done
  listening || { echo "the Wine server did not listen within 30 s" >&2; exit 1; }
  # A first program makes the prefix if need be, and has Wine start its
  # services here, with nothing of a test's open: a test whose output is a
  # pipe would otherwise wait for ever for them to close it.
  "$here/../../scripts/wine.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
  kill -0 $server
  ;;
stop)
  find_processes_of_prefix
  ((${#programs[@]} == 0)) || echo "ending ${#programs[@]} Wine processes left behind: ${programs[*]}"
  end_processes_found
  ;;
*)
  echo "usage: $0 start|stop WINESERVER PREFIX" >&2
  exit 2
  ;;
esac
