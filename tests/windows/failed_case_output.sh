#!/bin/bash
# A case that a wrong build fails shows, below its reasons, what that build
# wrote to its standard error, or that it wrote nothing, or, where the case
# gave it none that the test reads back, that it was lost. Each row: the
# build, the case it fails, and the lines that must follow the case's
# FAILED line among its reasons (extended regular expressions).
#   failed_case_output.sh WINE CONFORMANCE_EXE MUTANT_DIR
set -euo pipefail
export LC_ALL=C
wine=$1 conformance=$2 mutants=$3
# Windows takes Windows paths; Wine maps Z: to the root.
mutant_dir="Z:${mutants//\//\\}"
report="thread 'main' panicked at 'failed printing to stdout: "
cases=(
  "no_wait|AWriteThatMustWaitForItsReaderIsWaitedFor|^    hello\.exe's standard error:$|^        ${report}"
  "printf|ADiskFileReceivesExactlyTheGreeting|^    hello\.exe wrote nothing to its standard error$"
  "printf|AFailedGreetingEndsWith101EvenWhenStandardErrorIsUnusableToo|^    hello\.exe's standard error was lost: this case gives it none that the test reads back$"
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row"
  mutant=${fields[0]} case=${fields[1]}
  expected=("${fields[@]:2}")
  status=0
  output=$("$wine" "$conformance" "--gtest_filter=Conformance.$case" \
    "$mutant_dir\\mutant_$mutant.exe" </dev/null 2>&1) || status=$?
  output=$(tr -d '\r' <<<"$output")
  # The case's lines: its verdict, and every indented line below it.
  lines=$(sed -n "/^FAILED   $case\$/,/^[^ ]/{/^ /p}" <<<"$output")
  missing=()
  for line in "${expected[@]}"; do
    grep -q -E "$line" <<<"$lines" || missing+=("$line")
  done
  if ((status != 1 || ${#missing[@]} > 0)); then
    echo "$output" >&2
    echo "mutant_$mutant, $case: status $status (1 wanted); no line below FAILED matches: ${missing[*]}" >&2
    failures=$((failures + 1))
    continue
  fi
  echo "mutant_$mutant, $case: $(grep -m 1 "hello\.exe" <<<"$lines")"
done
((failures == 0))
