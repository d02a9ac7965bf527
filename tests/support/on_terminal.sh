#!/bin/bash
# Runs a program on a pseudo-terminal of its own, which script(1) makes, and
# ends with the program's status:
#   tests/support/on_terminal.sh [--input FILE] [--output FILE] [--keep-output] PROGRAM [ARGUMENTS...]
# The program's standard input and output are the terminal, or each FILE
# given. With --keep-output its standard output and error are this script's
# own, and only its input is the terminal: under Wine, enough for a console,
# on which nothing the program prints is drawn. script hands its command to a
# shell as one string, which a path with a quote in it would break: that
# string is fixed, and the words reach this script's second run, on the
# terminal, through a file, NUL-ended.
set -euo pipefail
if [[ ${1:-} == --on-terminal ]]; then
  mapfile -d '' -t words <"$ON_TERMINAL_WORDS"
  unset ON_TERMINAL_SCRIPT ON_TERMINAL_WORDS
  [[ -z ${words[0]} ]] || exec <"${words[0]}"
  [[ -z ${words[1]} ]] || exec >"${words[1]}"
  if [[ -n ${words[2]} ]]; then
    kept_output=${words[2]} kept_error=${words[3]}
    exec >&"$kept_output" 2>&"$kept_error" {kept_output}>&- {kept_error}>&-
  fi
  exec "${words[@]:4}"
fi
input='' output='' kept_output='' kept_error=''
while (($# > 1)); do
  case $1 in
  --input) input=$2 ;;
  --output) output=$2 ;;
  --keep-output)
    # Copies that script(1) passes on to the program, as it does every
    # descriptor beyond the terminal's three.
    exec {kept_output}>&1 {kept_error}>&2
    shift
    continue
    ;;
  *) break ;;
  esac
  shift 2
done
if [[ -n $output && -n $kept_output ]]; then
  echo "on_terminal.sh: --output and --keep-output exclude each other" >&2
  exit 2
fi
# What script reads is typed on the program's terminal; the caller's own
# terminal it would set raw, so that Ctrl-C there reached the program, not
# the run that started it.
[[ ! -t 0 ]] || exec </dev/null
words=$(mktemp)
trap 'rm -f "$words"' EXIT
printf '%s\0' "$input" "$output" "$kept_output" "$kept_error" "$@" >"$words"
# shellcheck disable=SC2016 # the shell on the terminal expands them
ON_TERMINAL_SCRIPT=$0 ON_TERMINAL_WORDS=$words SHELL=/bin/sh \
  script --quiet --return --command 'exec "$ON_TERMINAL_SCRIPT" --on-terminal' /dev/null
