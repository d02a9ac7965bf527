#!/bin/bash
# The program under a stack limit, with the room that the limit leaves it
# a few bytes apart around the least with which it greets: the system puts
# the environment at the top of the stack, so a longer one leaves less
# below it, and with address randomisation off nothing else moves. Wherever
# a file gets the greeting, /dev/full gets the report and status 101: the
# failure path needs no more stack than the way to the greeting does. Where
# the greeting does not get through, the loader ran out of stack before the
# program ran, which is no run of the program's.
#   stack_limits.sh PROGRAM
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LIMIT=16384 # bytes of stack; the program with a short environment fits.
STEP=32     # The environment this much longer at each run,
BELOW=1024  # from this much below the longest with which it greets
ABOVE=256   # to this much above it.

if ! setarch -R true 2>/dev/null; then
  echo "skipped: address randomisation cannot be turned off here (setarch -R)" >&2
  exit 77
fi

# The program with an environment of $1 bytes. (The shell that runs it
# tells of a segmentation fault on its standard error, which is the
# program's: no run that greets or reports has one.)
padding=$(printf '%*s' $LIMIT '')
launch() { env -i "PADDING=${padding:0:$1}" setarch -R prlimit --stack=$LIMIT "$program"; }
# shellcheck source=tests/support/limit_runs.sh
. "$(dirname "$0")/support/limit_runs.sh"

# The longest environment with which it greets, by bisection, in steps.
low=0 high=$((LIMIT / STEP))
greets 0 || { echo "it does not greet under $LIMIT bytes of stack" >&2; exit 1; }
! greets $LIMIT || { echo "$LIMIT bytes of environment left it room under $LIMIT" >&2; exit 1; }
while ((high - low > 1)); do
  middle=$(((low + high) / 2))
  if greets $((middle * STEP)); then low=$middle; else high=$middle; fi
done
edge=$((low * STEP))
echo "under $LIMIT bytes of stack it greets with up to $edge bytes of environment"

greeted=0 not_run=0 failures=0
for ((length = edge > BELOW ? edge - BELOW : 0; length <= edge + ABOVE; length += STEP)); do
  if ! greets $length; then
    not_run=$((not_run + 1))
    continue
  fi
  greeted=$((greeted + 1))
  reports $length && continue
  echo "FAILED with $length bytes of environment: it greeted a file, but to /dev/full" \
    "status $status, err '${err:0:200}'" >&2
  failures=$((failures + 1))
done
((failures == 0)) || { echo "$failures runs failed" >&2; exit 1; }
echo "$greeted environments greeted a file and reported to /dev/full; with $not_run the" \
  "loader ran out of stack first"
