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
# What wine run by hand (below) started ends with its server, if the test
# did not get as far as the start that ends it.
trap '[[ -z $bystander ]] || kill "$bystander" 2>/dev/null || true
  [[ ! -d $work/own ]] || TMPDIR=$work/own WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"' EXIT

# Each of Wine's programs and servers running for the prefix, as "PID
# START-TIME", which no later process with the same id has. Only looked at:
# what ends them is the start under test.
wine_processes_of_prefix() {
  local exe pid stat fields
  # Wine's programs, found by one find rather than a readlink each.
  while IFS= read -r exe; do
    pid=${exe#/proc/} pid=${pid%/exe}
    LC_ALL=C grep -q -s -z -x -F "WINEPREFIX=$prefix" "/proc/$pid/environ" || continue
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    read -r -a fields <<<"${stat##*) }"
    echo "$pid ${fields[19]}"
  done < <(find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/exe' -lname '/usr/lib/wine/*' \
    2>/dev/null)
}

# Waits until none of the processes listed in $1 runs, for half a minute
# at most (a look at every process may take a while on a busy machine).
gone() {
  local still
  SECONDS=0
  while still=$(comm -12 <(sort <<<"$1") <(wine_processes_of_prefix | sort)) && [[ -n $still ]]; do
    ((SECONDS < 30)) || { echo "still running from before the start: $still" >&2; return 1; }
    sleep 0.1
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
gone "$left_behind"
kill -0 "$bystander" 2>/dev/null ||
  { echo "the start ended a process that only had WINEPREFIX=$prefix in its environment" >&2; exit 1; }

"$here/../../scripts/wine.sh" "$prefix" "$hello" >"$work/greeting"
cmp "$work/greeting" <(printf 'Hello World!\n') ||
  { echo "hello.exe, through the new server, wrote that instead of the greeting" >&2; exit 1; }
echo "hello.exe greets through the new server"

# Between two runs, a contributor who exported WINEPREFIX to the prefix runs
# a program with wine, under a TMPDIR of their own: its server, which stays
# while the program runs and a few seconds after, is another one, and the
# next start ends it too.
"$here/wine_server.sh" stop "$wineserver" "$prefix"
mkdir "$work/own"
# In the background once it listens, with nothing of the runner's open.
TMPDIR=$work/own WINEPREFIX=$prefix "$wineserver" -p </dev/null >/dev/null 2>&1
run_by_hand=$(wine_processes_of_prefix)
[[ -n $run_by_hand ]] || { echo "no Wine server runs for $prefix after wine by hand" >&2; exit 1; }
started=$(TMPDIR=$work/own "$here/wine_server.sh" start "$wineserver" "$prefix")
echo "$started"
grep -q -F "that wine run by hand with WINEPREFIX=$prefix had started" <<<"$started" ||
  { echo "the start did not say that it ended the server of wine run by hand" >&2; exit 1; }
gone "$run_by_hand"
"$here/../../scripts/wine.sh" "$prefix" "$hello" | cmp - <(printf 'Hello World!\n') ||
  { echo "hello.exe, through the server after wine run by hand, did not greet" >&2; exit 1; }
echo "the start ended what wine run by hand had started, and hello.exe greets"
