#!/bin/bash
# The program under every address-space limit around the smallest at which
# it loads, a page apart, then further apart up to a few MiB above: wherever
# it loads, a file gets the greeting and status 0, /dev/full the report and
# status 101, and it never dies by a signal. Below that smallest limit the
# loader gives up before the program runs (status 127, or a signal further
# below), which is no run of the program's.
#   memory_limits.sh PROGRAM
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PAGE_KIB=4
BELOW_KIB=64        # swept a page apart below the smallest limit that loads,
CLOSE_ABOVE_KIB=256 # and above it,
STEP_ABOVE_KIB=64   # then this far apart
FAR_ABOVE_KIB=4096  # up to here,
LARGE_KIB=(16384 65536) # and these.
# Right above the smallest limit, a load may still fail (where the system
# places things varies): from here on, every run must load.
MARGIN_KIB=32

# The program under a limit of $1 KiB (a shell under so small a limit could
# start nothing more).
launch() { ulimit -v "$1" && exec "$program"; }
# shellcheck source=tests/support/limit_runs.sh
. "$(dirname "$0")/support/limit_runs.sh"

# The smallest limit at which a file gets the greeting, by bisection, in
# pages.
high=$((65536 / PAGE_KIB))
greets $((high * PAGE_KIB)) || { echo "it does not run under $((high * PAGE_KIB)) KiB" >&2; exit 1; }
low=0
while ((high - low > 1)); do
  middle=$(((low + high) / 2))
  if greets $((middle * PAGE_KIB)); then high=$middle; else low=$middle; fi
done
smallest=$((high * PAGE_KIB))
echo "the smallest limit at which it loads: $smallest KiB"

failures=0 loaded=0 not_loaded=0
check_limit() { # limit in KiB
  local limit=$1 output
  for output in "$work/out" /dev/full; do
    run "$limit" "$output"
    # Its greeting, its report or one of its statuses shows that it ran.
    if [[ -z $out && $err != *"panicked at"* && $status != 0 && $status != 101 ]]; then
      not_loaded=$((not_loaded + 1))
      if ((limit >= smallest + MARGIN_KIB)); then
        echo "FAILED under $limit KiB, to $output: it did not load (status $status): ${err:0:200}" >&2
        failures=$((failures + 1))
      fi
      continue
    fi
    loaded=$((loaded + 1))
    if [[ $output == /dev/full ]]; then
      [[ $status == 101 && $err =~ $REPORT ]] && continue
    else
      [[ $status == 0 && $out == "$GREETING" && -z $err ]] && continue
    fi
    echo "FAILED under $limit KiB, to $output: status $status, out '${out:0:40}', err '${err:0:200}'" >&2
    failures=$((failures + 1))
  done
}

for ((limit = smallest - BELOW_KIB; limit < smallest + CLOSE_ABOVE_KIB; limit += PAGE_KIB)); do
  ((limit > 0)) && check_limit "$limit"
done
for ((; limit <= smallest + FAR_ABOVE_KIB; limit += STEP_ABOVE_KIB)); do
  check_limit "$limit"
done
for limit in "${LARGE_KIB[@]}"; do check_limit $((smallest + limit)); done
((failures == 0)) || { echo "$failures runs failed" >&2; exit 1; }
echo "$loaded runs loaded and ended as they must, none by a signal; $not_loaded did not load, all below $((smallest + MARGIN_KIB)) KiB"
