#!/bin/bash
# A run interrupted before its Wine server's stop (Ctrl-C, ctest
# --stop-on-failure) leaves the server and Wine's services running for its
# prefix, as this run's are while it runs. The next run's start must end
# every one of them and say so, and the run then pass: hello.exe greets
# through the new server, which this run's other tests and stop then use.
#   interrupted_run.sh WINESERVER PREFIX HELLO_EXE
set -euo pipefail
wineserver=$1 prefix=$(realpath -m "$2") hello=$3
here=$(dirname "$0")

# Each process running for the prefix, as "PID START-TIME", which no later
# process with the same id has.
processes_of_prefix() {
  local environment pid stat fields
  { LC_ALL=C grep -l -s -z -x -F "WINEPREFIX=$prefix" /proc/[0-9]*/environ || true; } |
    while read -r environment; do
      pid=${environment#/proc/} pid=${pid%/environ}
      read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
      read -r -a fields <<<"${stat##*) }"
      echo "$pid ${fields[19]}"
    done
}

left_behind=$(processes_of_prefix)
[[ -n $left_behind ]] || { echo "no Wine process runs for $prefix" >&2; exit 1; }
echo "left running, as an interrupted run leaves them: $(wc -l <<<"$left_behind") Wine processes"

started=$("$here/wine_server.sh" start "$wineserver" "$prefix")
echo "$started"
grep -q -F "left behind" <<<"$started" || { echo "the start did not say what it ended" >&2; exit 1; }
still=$(comm -12 <(sort <<<"$left_behind") <(processes_of_prefix | sort))
[[ -z $still ]] || { echo "still running from before the start: $still" >&2; exit 1; }

greeting=$(mktemp)
trap 'rm -f "$greeting"' EXIT
"$here/../../scripts/wine.sh" "$prefix" "$hello" >"$greeting"
cmp "$greeting" <(printf 'Hello World!\n') ||
  { echo "hello.exe, through the new server, wrote that instead of the greeting" >&2; exit 1; }
echo "hello.exe greets through the new server"
