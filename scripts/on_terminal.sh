#!/bin/bash
# Runs a program on a pseudo-terminal of its own, which script(1) makes, and
# ends with the program's status:
#   scripts/on_terminal.sh [--input FILE] [--output FILE] PROGRAM [ARGUMENTS...]
# The program's standard input and output are the terminal, or each FILE
# given. script hands its command to a shell as one string, which a path
# with a quote in it would break: that string is fixed, and the words reach
# this script's second run, on the terminal, through a file, NUL-ended.
set -euo pipefail
if [[ ${1:-} == --on-terminal ]]; then
  mapfile -d '' -t words <"$ON_TERMINAL_WORDS"
  unset ON_TERMINAL_SCRIPT ON_TERMINAL_WORDS
  [[ -z ${words[0]} ]] || exec <"${words[0]}"
  [[ -z ${words[1]} ]] || exec >"${words[1]}"
  exec "${words[@]:2}"
fi
input='' output=''
while (($# > 1)); do
  case $1 in
  --input) input=$2 ;;
  --output) output=$2 ;;
  *) break ;;
  esac
  shift 2
done
words=$(mktemp)
trap 'rm -f "$words"' EXIT
printf '%s\0' "$input" "$output" "$@" >"$words"
# shellcheck disable=SC2016 # the shell on the terminal expands them
ON_TERMINAL_SCRIPT=$0 ON_TERMINAL_WORDS=$words SHELL=/bin/sh \
  script --quiet --return --command 'exec "$ON_TERMINAL_SCRIPT" --on-terminal' /dev/null
