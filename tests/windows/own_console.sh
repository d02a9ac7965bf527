#!/bin/bash
# The conformance test waits for Enter only in a console of its own, as
# Explorer gives it: there, the window would close with the results. Under
# Wine, a program started on a terminal is the only one on its console,
# which stands for that; started from cmd, it shares the console; with its
# input or output redirected, or without a console, it never waits.
#   own_console.sh WINE CONFORMANCE_EXE HELLO_EXE_WINDOWS_PATH
set -euo pipefail
wine=$1 conformance=$2 hello=$3
work=$(mktemp -d)
# The run in the background ends with this, however this ends.
runner=
trap '[[ -z $runner ]] || kill "$runner" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
prompt="Press Enter to close this window."
quick=--gtest_filter=Conformance.TheNulDeviceTakesTheGreeting
# What a terminal showed, without its cursor and erase sequences.
shown() { sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$1" | tr -d '\r'; }
on_terminal_sh=$(realpath "$(dirname "$0")/../support/on_terminal.sh")
on_terminal() { # what the terminal shows: file; [--input|--output FILE]... program...
  local output=$1
  shift
  timeout 120 "$on_terminal_sh" "$@" <"$work/input" >"$output"
}
fail() {
  echo "$1" >&2
  [[ -f ${2:-} ]] && shown "$2" >&2
  exit 1
}

# A console of its own: it says so, waits, and ends on Enter.
mkfifo "$work/input"
timeout 120 "$on_terminal_sh" "$wine" "$conformance" "$quick" "$hello" <"$work/input" >"$work/own" &
runner=$!
exec {enter}>"$work/input"
for _ in $(seq 600); do
  shown "$work/own" | grep -q -F "$prompt" && break
  kill -0 $runner 2>/dev/null || break
  sleep 0.1
done
shown "$work/own" | grep -q -F "$prompt" || fail "no prompt in a console of its own:" "$work/own"
sleep 2
kill -0 $runner 2>/dev/null || fail "it ended without waiting for Enter:" "$work/own"
printf '\r' >&$enter
status=0
wait $runner || status=$?
runner=
exec {enter}>&-
((status == 0)) || fail "status $status after Enter:" "$work/own"
[[ $(shown "$work/own" | grep -v '^$' | tail -n 1) == "$prompt" ]] ||
  fail "the prompt is not its last line:" "$work/own"
echo "a console of its own: waited for Enter"

# Nowhere else: each of these ends with nothing typed.
: >"$work/nothing"
cp "$work/nothing" "$work/input.file"
rm "$work/input"
mv "$work/input.file" "$work/input"
check_no_wait() { # what, file
  shown "$2" | grep -q -F "$prompt" && fail "$1: it asked for Enter:" "$2"
  shown "$2" | grep -q -F "1 of 1 cases passed." || fail "$1: no results:" "$2"
  echo "$1: no wait"
}
# cmd drops the first and the last quote of a command that starts with one,
# as a path with a space would be given: the test by its name, from its
# folder.
(cd "$(dirname "$conformance")" &&
  on_terminal "$work/cmd" "$wine" cmd /c "$(basename "$conformance")" "$quick" "$hello") ||
  fail "from cmd: status $?" "$work/cmd"
check_no_wait "started from cmd" "$work/cmd"
on_terminal "$work/pty" --output "$work/redirected" "$wine" "$conformance" "$quick" "$hello" ||
  fail "output redirected: status $?" "$work/redirected"
check_no_wait "output redirected" "$work/redirected"
on_terminal "$work/input_redirected" --input /dev/null "$wine" "$conformance" "$quick" "$hello" ||
  fail "input redirected: status $?" "$work/input_redirected"
check_no_wait "input redirected" "$work/input_redirected"
timeout 120 "$wine" "$conformance" "$quick" "$hello" </dev/null >"$work/no_console" 2>&1 ||
  fail "no console: status $?" "$work/no_console"
check_no_wait "no console" "$work/no_console"
