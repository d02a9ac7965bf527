#!/bin/bash
# A run interrupted before its Wine server's stop (Ctrl-C, ctest
# --stop-on-failure, the runner killed) leaves the server and Wine's
# services running for its prefix, as this run's are while it runs. The
# next run's start must end every one of them and say so, end nothing else
# (a process whose environment names the prefix, as the shell of a
# contributor who exported WINEPREFIX does, stays), and the run then pass:
# hello.exe greets through the new server, which this run's other tests and
# stop then use.
#   interrupted_run.sh WINESERVER PREFIX HELLO_EXE
set -euo pipefail
wineserver=$1 prefix=$(realpath -m "$2") hello=$3
here=$(dirname "$0")
work=$(mktemp -d)
bystander=
trap '[[ -z $bystander ]] || kill "$bystander" 2>/dev/null; rm -rf "$work"' EXIT

# Each of Wine's programs and servers running for the prefix, as "PID
# START-TIME", which no later process with the same id has. Only looked at:
# what ends them is the start under test.
wine_processes_of_prefix() {
  local exe pid stat fields
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/} pid=${pid%/exe}
    [[ $(readlink "$exe" 2>/dev/null) == /usr/lib/wine/* ]] || continue
    LC_ALL=C grep -q -s -z -x -F "WINEPREFIX=$prefix" "/proc/$pid/environ" || continue
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    read -r -a fields <<<"${stat##*) }"
    echo "$pid ${fields[19]}"
  done
}

left_behind=$(wine_processes_of_prefix)
[[ -n $left_behind ]] || { echo "no Wine process runs for $prefix" >&2; exit 1; }
echo "left running, as an interrupted run leaves them: $(wc -l <<<"$left_behind") Wine processes"
WINEPREFIX=$prefix sleep 600 &
bystander=$!

started=$("$here/wine_server.sh" start "$wineserver" "$prefix")
echo "$started"
grep -q -F "that an earlier run left running" <<<"$started" ||
  { echo "the start did not say what it ended" >&2; exit 1; }
# Each ends as soon as it finds its server gone.
for _ in {1..100}; do
  still=$(comm -12 <(sort <<<"$left_behind") <(wine_processes_of_prefix | sort))
  [[ -n $still ]] || break
  sleep 0.1
done
[[ -z $still ]] || { echo "still running from before the start: $still" >&2; exit 1; }
kill -0 "$bystander" 2>/dev/null ||
  { echo "the start ended a process that only had WINEPREFIX=$prefix in its environment" >&2; exit 1; }

"$here/../../scripts/wine.sh" "$prefix" "$hello" >"$work/greeting"
cmp "$work/greeting" <(printf 'Hello World!\n') ||
  { echo "hello.exe, through the new server, wrote that instead of the greeting" >&2; exit 1; }
echo "hello.exe greets through the new server"
