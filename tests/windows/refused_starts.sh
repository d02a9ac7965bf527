#!/bin/bash
# Starts that the system refuses with its own internal error (1359), as Wine
# now and then does: nothing of hello.exe ran, so they are no failure of it.
# A build of the conformance test whose CreateProcessW refuses them runs a
# sound hello.exe: with the first try of each start refused, every case
# passes as it does otherwise, and the status is 0; with every try refused,
# no case FAILED, each that starts it is not run for error 1359, and the
# status is 3. And a start refused for the program's own sake is its
# failure: the conformance test itself, given a hello.exe that is no
# program, fails every case it runs, naming the error, and ends with 1.
#   refused_starts.sh WINE REFUSING_CONFORMANCE_EXE CONFORMANCE_EXE HELLO_EXE
set -euo pipefail
export LC_ALL=C
wine=$1 refusing=$2 conformance=$3 hello=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows_path() { echo "Z:${1//\//\\}"; }
# Runs a conformance test on a hello.exe; its output, less CRs, in $1.
run() { # output file, conformance test, hello.exe
  local status=0
  "$wine" "$2" --gtest_color=no "$(windows_path "$3")" </dev/null >"$1.raw" 2>&1 || status=$?
  tr -d '\r' <"$1.raw" >"$1"
  return "$status"
}
failed() { # what, output file
  cat "$2" >&2
  echo "$1" >&2
  exit 1
}
# What the refusing build says at its end: refused R of C calls.
refused_calls() { sed -n 's/^refused_starts: refused \([0-9]*\) of \([0-9]*\) calls of CreateProcessW$/\1 \2/p' "$1"; }

status=0 refused='' calls=''
HELLO_REFUSED_STARTS=first run "$work/first.txt" "$refusing" "$hello" || status=$?
read -r refused calls < <(refused_calls "$work/first.txt") || true
if ((status != 0)) || [[ -z ${refused:-} ]] || ((refused == 0 || calls != 2 * refused)) ||
  grep -q -E '^(FAILED|not run)' "$work/first.txt" ||
  ! grep -q -E '^[0-9]+ of [0-9]+ cases passed' "$work/first.txt"; then
  failed "each start's first try refused with error 1359: status $status, and not: every start tried again, every case that ran passed, status 0" \
    "$work/first.txt"
fi
echo "each start's first try refused: $refused of $calls calls refused, status 0: $(grep -E '^[0-9]+ of [0-9]+ cases' "$work/first.txt")"

status=0 refused='' calls=''
HELLO_REFUSED_STARTS=all run "$work/all.txt" "$refusing" "$hello" || status=$?
read -r refused calls < <(refused_calls "$work/all.txt") || true
not_run=$(grep -c '^not run' "$work/all.txt" || true)
reason='CreateProcessW of hello\.exe, tried 3 times: .* \(error 1359\)$'
if ((status != 3)) || [[ -z ${refused:-} ]] || ((not_run == 0 || refused != calls || refused != 3 * not_run)) ||
  grep -q '^FAILED' "$work/all.txt" ||
  (($(grep -c -E "^    it cannot be set up here: $reason" "$work/all.txt" || true) != not_run)) ||
  ! grep -q -E "^conformance_test: cannot run here: $reason" "$work/all.txt"; then
  failed "every start refused with error 1359: status $status, and not: no case FAILED, each that starts hello.exe not run after 3 tries, for error 1359, status 3" \
    "$work/all.txt"
fi
echo "every start refused: $not_run cases not run, each after 3 tries, for error 1359, status 3"

# No program at all: Windows refuses to start it, for its own sake.
mkdir "$work/none"
printf 'not a program\r\n' >"$work/none/hello.exe"
status=0
run "$work/none.txt" "$conformance" "$work/none/hello.exe" || status=$?
failed_cases=$(grep -c '^FAILED' "$work/none.txt" || true)
if ((status != 1 || failed_cases == 0)) || grep -q -E '^(passed|not run)' "$work/none.txt" ||
  (($(grep -c -E '^    C\+\+ exception with description "CreateProcessW: .* \(error [0-9]+\)" thrown' "$work/none.txt" || true) != failed_cases)); then
  failed "a hello.exe that is no program: status $status, and not: every case that ran FAILED, naming CreateProcessW's error, status 1" \
    "$work/none.txt"
fi
echo "a hello.exe that is no program: $failed_cases cases FAILED, status 1: $(grep -m 1 -o 'CreateProcessW: .*)' "$work/none.txt")"
