#!/bin/bash
# HOWTO.txt's commands for cmd, taken from the text as the hosted workflow
# takes them, run as written by Wine's cmd where Explorer's "Extract All"
# puts both zips: each in a folder of the zip's name, which holds the zip's
# own folder. With TMP and TEMP naming a missing folder: status 3, and no
# case failed. Then a relative path that is not a file, and a folder, named:
# status 2, and one line with the full path each led to.
#   howto_commands.sh WINE SOURCE_DIR HELLO_EXE CONFORMANCE_EXE
set -euo pipefail
wine=$1 source_dir=$2 hello=$3 conformance=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Any version: the folders' names and the text's agree.
program='hello-9.9.9-windows-x86_64'
mkdir -p "$work/$program/$program" "$work/$program-conformance/$program-conformance"
cp "$hello" "$work/$program/$program/"
here=$work/$program-conformance/$program-conformance
cp "$conformance" "$here/"
sed 's/@VERSION@/9.9.9/g' "$source_dir/packaging/HOWTO-conformance.txt" >"$here/HOWTO.txt"
node "$source_dir/tests/workflow/text_commands.cjs" script cmd "$here/HOWTO.txt" >"$here/howto.cmd"
cd "$here"
status=0
"$wine" cmd /c howto.cmd </dev/null >"$work/howto.out" 2>&1 || status=$?
if ((status != 0)); then
  cat "$work/howto.out"
  echo "HOWTO.txt's commands, after Extract All: status $status" >&2
  exit 1
fi
echo "HOWTO.txt's commands for cmd, after Extract All: status 0"

# Where Windows refuses every temporary file, as HOWTO.txt says: no case
# failed, those that need one not run, with the reason, and status 3.
status=0
"$wine" cmd /c 'set TMP=C:\nowhere& set TEMP=C:\nowhere& .\conformance_test.exe' </dev/null \
  >"$work/nowhere.out" 2>&1 || status=$?
tr -d '\r' <"$work/nowhere.out" >"$work/nowhere.txt"
if ((status != 3)) || grep -q '^FAILED' "$work/nowhere.txt" ||
  ! grep -q -F 'not run  ADiskFileReceivesExactlyTheGreeting' "$work/nowhere.txt" ||
  ! grep -q -E '^[0-9]+ of [0-9]+ cases passed.* [0-9]+ could not run here, none failed\.$' "$work/nowhere.txt" ||
  ! grep -q '^conformance_test: cannot run here: GetTempFileNameW in C:\\nowhere\\, ' "$work/nowhere.txt"; then
  cat "$work/nowhere.out" >&2
  echo "TMP and TEMP a missing folder: status $status, and not: no case failed, the others not run, status 3" >&2
  exit 1
fi
echo "TMP and TEMP a missing folder: status 3, no case failed, $(grep -c '^not run' "$work/nowhere.txt") not run"

windows_path() { echo "Z:${1//\//\\}"; }
for named in '..\hello.exe' '.'; do
  case $named in
  .) tried=$(windows_path "$here") ;;
  *) tried=$(windows_path "$(dirname "$here")")\\hello.exe ;;
  esac
  expected="conformance_test: no hello.exe at $tried: the path named, $named, is not a file"
  status=0
  "$wine" "$here/conformance_test.exe" "$named" </dev/null >"$work/named.out" 2>&1 || status=$?
  if ((status != 2)) || [[ $(tr -d '\r' <"$work/named.out") != "$expected" ]]; then
    echo "named $named: status $status, and:" >&2
    cat "$work/named.out" >&2
    echo "not status 2 and: $expected" >&2
    exit 1
  fi
  echo "named $named: status 2, $tried"
done
