#!/bin/bash
# Runs the program and plain C printf and C++ std::cout programs in the same
# failure situations, and writes what each did as the README's two "Why not
# just printf?" tables: Linux (faults injected into the real write with
# strace), and Windows (the conformance test's cases, under Wine):
#   tests/why_not_printf.sh [--check] [TEST_BUILD]
# --check compares instead of writing, and fails if the README is out of date.
# TEST_BUILD (build/test by default) is a build of the test preset: its
# programs are the ones compared. The Windows runs use the Wine prefix
# HELLO_WINE_PREFIX, or build/wine-prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [[ ${1:-} == --check ]]; then
  check=true
  shift
fi
build=$(realpath -m "${1:-build/test}")
for tool in strace gcc g++ timeout script; do
  command -v $tool >/dev/null || { echo "this needs $tool" >&2; exit 1; }
done
windows=$build/windows
for program in src/hello windows/src/hello.exe windows/tests/mutant_printf.exe \
  windows/tests/cout_hello.exe windows/tests/conformance_test.exe; do
  [[ -f $build/$program ]] ||
    { echo "no $build/$program: build the test preset first (scripts/test.sh does)" >&2; exit 1; }
done
wine_prefix=${HELLO_WINE_PREFIX:-build/wine-prefix}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Linked as gcc links them by default, and as hello is against the C library.
gcc -O2 -o "$work/printf" bench/baselines/printf_hello.c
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
    # A pipe whose one reader is closed before the program starts: the
    # read-write opening is that reader, and lets the writing one open.
    rm -f "$work/fifo"
    mkfifo "$work/fifo"
    # shellcheck disable=SC2094 # one FIFO, opened at both ends on purpose
    exec {reader}<>"$work/fifo" {writer}>"$work/fifo"
    exec {reader}<&-
    "${start[@]}" "$program" >&"$writer" 2>"$err" {writer}>&- || status=$?
    exec {writer}>&-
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
{
  echo "| Situation | hello | C \`printf\` | C++ \`std::cout\` |"
  echo "|---|---|---|---|"
  for situation in broken_pipe full_disk write_takes_nothing interrupted_write no_stdout; do
    echo "| ${situations[$situation]} | $(run $situation "$build/src/hello") | $(run $situation "$work/printf") | $(run $situation "$work/cout") |"
  done
} >"$work/linux"

# Windows: the conformance test's cases, with what each program did as the
# test recorded it.
windows_path() {
  local path
  path=$(realpath "$1")
  echo "Z:${path//\//\\}"
}
cases=ADiskFileReceivesExactlyTheGreeting:APipeWithoutReaderIsReportedAndEndsWith101
cases+=:AWriteThatTakesNothingIsReportedAndEndsWith101:AWriteThatMustWaitForItsReaderIsWaitedFor
cases+=:WithoutStandardOutputNothingIsWrittenAndItSucceeds:TheConsoleShowsTheGreetingAsOneLine
for program in hello mutant_printf cout_hello; do
  exe=$windows/tests/$program.exe
  [[ $program == hello ]] && exe=$windows/src/hello.exe
  # On a pseudo-terminal, so that the test has a console to give; its input
  # from elsewhere, so that it does not wait for Enter at the end.
  tests/support/on_terminal.sh --input /dev/null scripts/wine.sh "$wine_prefix" \
    "$windows/tests/conformance_test.exe" --gtest_color=no \
    "--gtest_filter=Conformance.${cases//:/:Conformance.}" \
    "--gtest_output=xml:$(windows_path "$work")\\$program.xml" "$(windows_path "$exe")" \
    >"$work/$program.log" 2>&1 || true
  [[ -f $work/$program.xml ]] || { cat "$work/$program.log" >&2; exit 1; }
  # "case key value", one line per recorded property.
  awk '/<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7) }
       /<property / { match($0, /name="[^"]*"/); key = substr($0, RSTART + 6, RLENGTH - 7)
                      match($0, /value="[^"]*"/); print name, key, substr($0, RSTART + 7, RLENGTH - 8) }' \
    "$work/$program.xml" >"$work/$program.properties"
done

# A property the test recorded for a program in a case.
property() { # program, case, key
  awk -v c="$2" -v k="$3" '$1 == c && $2 == k { $1 = $2 = ""; sub(/^ +/, ""); print }' \
    "$work/$1.properties"
}

# What a program did in a case, in the Linux table's words.
cell() { # program, case
  local status received text
  status=$(property "$1" "$2" exit_code)
  [[ -n $status ]] || { echo "not tried"; return; }
  if ((status > 255)); then text=$(printf "ended with 0x%08X" "$status"); else text="status $status"; fi
  if [[ $(property "$1" "$2" waited) == no ]]; then text+=", did not wait"; fi
  received=$(property "$1" "$2" received)
  case $received in
  "") ;;
  greeting) text+=", line written" ;;
  "greeting with CR LF") text+=", CR LF written" ;;
  nothing) text+=", line lost" ;;
  *) text+=", $received written" ;;
  esac
  if [[ $(property "$1" "$2" shown) == "the line" ]]; then text+=", line shown"; fi
  if [[ $(property "$1" "$2" reported) == yes ]]; then
    text+=", error reported"
  else
    text+=", nothing said"
  fi
  echo "$text"
}
declare -A windows_situations=(
  [ADiskFileReceivesExactlyTheGreeting]="A file"
  [APipeWithoutReaderIsReportedAndEndsWith101]="A pipe whose reader has gone"
  [AWriteThatTakesNothingIsReportedAndEndsWith101]="A write that takes nothing (a full non-blocking pipe)"
  [AWriteThatMustWaitForItsReaderIsWaitedFor]="A write that must wait (an overlapped pipe, read late)"
  [WithoutStandardOutputNothingIsWrittenAndItSucceeds]="No standard output (no handle)"
  [TheConsoleShowsTheGreetingAsOneLine]="The console"
)
{
  echo "| Situation | hello.exe | C \`printf\`, static | C++ \`std::cout\`, static |"
  echo "|---|---|---|---|"
  for case in ${cases//:/ }; do
    echo "| ${windows_situations[$case]} | $(cell hello "$case") | $(cell mutant_printf "$case") | $(cell cout_hello "$case") |"
  done
} >"$work/windows"

# Each table between its markers in the README.
updated=$work/README.md
cp README.md "$updated"
for table in linux windows; do
  begin="<!-- why-not-printf $table: made by tests/why_not_printf.sh -->"
  end="<!-- why-not-printf $table: end -->"
  grep -q -F "$begin" "$updated" || { echo "README.md has no markers for the $table table" >&2; exit 1; }
  awk -v begin="$begin" -v end="$end" -v table="$work/$table" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }
  ' "$updated" >"$updated.new"
  mv "$updated.new" "$updated"
done
if $check; then
  if ! diff -u README.md "$updated"; then
    echo "the README's tables are out of date: run tests/why_not_printf.sh" >&2
    exit 1
  fi
  echo "the README's tables match what the programs do"
else
  cp "$updated" README.md
  cat "$work/linux" "$work/windows"
fi
