# shellcheck shell=bash
# The program run once under a limit, and what the run shows: sourced by
# the sweeps over a limit (memory_limits.sh, stack_limits.sh), each of which
# sets `program` and `work` and defines `launch LIMIT`, which runs the
# program under that limit, in a shell of its own.
# shellcheck disable=SC2154 # work: the sourcing script's
GREETING=$'Hello World!\n'
REPORT="^thread 'main' panicked at 'failed printing to stdout: .* \\(os error 28\\)', [^ ]+:[0-9]+:[0-9]+"$'\n$'

# Runs the program under the limit $1 with standard output to $2: sets
# status, out (what a file got) and err.
run() {
  status=0 out='' err=''
  (launch "$1") >"$2" 2>"$work/err" || status=$?
  [[ $2 == /dev/full ]] || IFS= read -r -d '' out <"$2" || true
  IFS= read -r -d '' err <"$work/err" || true
}

# A file gets the greeting, and standard error nothing.
greets() {
  run "$1" "$work/out"
  [[ $status == 0 && $out == "$GREETING" && -z $err ]]
}

# /dev/full gets the report, and the status is 101.
reports() {
  run "$1" /dev/full
  [[ $status == 101 && $err =~ $REPORT ]]
}
