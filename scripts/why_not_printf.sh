#!/bin/bash
# Runs the program and the benchmark's C printf and C++ std::cout baselines
# in the same failure situations, and writes what each did as the README's
# "Why not just printf?" table:
#   scripts/why_not_printf.sh [--check] [HELLO]
# --check compares instead of writing, and fails if the README is out of date.
# HELLO defaults to the release preset's program, built first.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [[ ${1:-} == --check ]]; then
  check=true
  shift
fi
for tool in strace gcc g++ timeout; do
  command -v $tool >/dev/null || { echo "this needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hello=${1:-}
if [[ -z $hello ]]; then
  cmake --preset release >/dev/null && cmake --build --preset release -j 2 >/dev/null
  hello=build/release/src/hello
fi
gcc -O2 -static -o "$work/printf" bench/baselines/printf_hello.c
g++ -O2 -o "$work/cout" bench/baselines/cout_hello.cpp

# How one run ended: killed by a signal, or its status, whether the line
# reached a file standard output was, and whether anything was said on
# standard error.
describe() { # status, stdout file or "", stderr file
  local status=$1 out=$2 err=$3 text
  if ((status == 124)); then
    echo "hangs"
    return
  fi
  if ((status > 128)); then
    echo "killed by SIG$(kill -l $((status - 128)))"
    return
  fi
  text="status $status"
  if [[ -n $out ]]; then
    if cmp -s "$out" <(printf 'Hello World!\n'); then
      text+=", line written"
    else
      text+=", line lost"
    fi
  fi
  if [[ -s $err ]]; then text+=", error reported"; else text+=", nothing said"; fi
  echo "$text"
}

# Each situation starts the program with the default SIGPIPE disposition,
# whatever this shell inherited.
run() { # situation, program
  local program=$2 status=0 out="" err=$work/err
  local start=(timeout 10 env --default-signal=PIPE)
  case $1 in
  broken_pipe)
    # The reader is gone before the program starts.
    { sleep 0.3; "${start[@]}" "$program" 2>"$err"; } | true || status=${PIPESTATUS[0]}
    ;;
  full_disk) "${start[@]}" "$program" >/dev/full 2>"$err" || status=$? ;;
  write_takes_nothing | interrupted_write)
    out=$work/out
    local fault=retval=0
    [[ $1 == interrupted_write ]] && fault=error=EINTR
    "${start[@]}" strace -qq -o /dev/null -e trace=write -e inject=write:$fault:when=1 \
      "$program" >"$out" 2>"$err" || status=$?
    ;;
  no_stdout) "${start[@]}" "$program" >&- 2>"$err" || status=$? ;;
  esac
  describe "$status" "$out" "$err"
}

declare -A situations=(
  [broken_pipe]="A pipe whose reader has gone, \`SIGPIPE\` at its default"
  [full_disk]="A full disk (\`/dev/full\`)"
  [write_takes_nothing]="A write that takes nothing (the first \`write\` returns 0)"
  [interrupted_write]="An interrupted write (the first \`write\` fails with \`EINTR\`)"
  [no_stdout]="No standard output (descriptor 1 closed)"
)
table=$work/table
{
  echo "| Situation | hello | C \`printf\`, static | C++ \`std::cout\`, dynamic |"
  echo "|---|---|---|---|"
  for situation in broken_pipe full_disk write_takes_nothing interrupted_write no_stdout; do
    echo "| ${situations[$situation]} | $(run $situation "$hello") | $(run $situation "$work/printf") | $(run $situation "$work/cout") |"
  done
} >"$table"

begin='<!-- why-not-printf: made by scripts/why_not_printf.sh -->'
end='<!-- why-not-printf: end -->'
updated=$work/README.md
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }
' README.md >"$updated"
grep -q -F "$begin" README.md || { echo "README.md has no table markers" >&2; exit 1; }
if $check; then
  if ! diff -u README.md "$updated"; then
    echo "the README's table is out of date: run scripts/why_not_printf.sh" >&2
    exit 1
  fi
  echo "the README's table matches what the programs do"
else
  cp "$updated" README.md
  cat "$table"
fi
