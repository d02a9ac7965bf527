#!/bin/bash
# TMP and TEMP on a full disk, where a temporary file is made but takes no
# bytes (a small tmpfs, filled up). The conformance test must find that out
# before each case that needs such a file, and blame none of it on a sound
# hello.exe: those cases not run, for the disk's error (ERROR_DISK_FULL,
# 112), none FAILED, status 3. Then with one page left, which each file
# takes before the run but the greeting takes in the run: plain printf's
# CR LF fails the disk file's case, and standard error's file refuses bytes
# after the run, so what the program wrote there is said to be lost, for
# the same error. Where no tmpfs can be mounted (not as root, say), it
# says why and ends with status 77.
#   full_temporary_folder.sh WINE CONFORMANCE_EXE HELLO_EXE MUTANT_PRINTF_EXE
set -euo pipefail
export LC_ALL=C
wine=$1 conformance=$2 hello=$3 printf_mutant=$4
work=$(mktemp -d)
full=$work/full
mounted=false
cleanup() {
  if [[ $mounted == true ]]; then
    umount "$full" || umount --lazy "$full"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$full"
if ! refused=$(mount -t tmpfs -o size=64k,mode=0700 tmpfs "$full" 2>&1); then
  echo "no full disk to test on: mounting a tmpfs: ${refused:-refused}"
  exit 77
fi
mounted=true
page=$(getconf PAGESIZE)

# Fills the tmpfs but for `pages` pages, and checks that it takes exactly
# as many more.
fill_leaving() {
  local pages=$1
  rm -f "$full/filler"
  dd if=/dev/zero of="$full/filler" bs="$page" status=none 2>/dev/null || true
  truncate --size="-$((pages * page))" "$full/filler"
  local left
  left=$(df --output=avail --block-size="$page" "$full" | tail -n 1)
  if ((left != pages)); then
    echo "the tmpfs has $left pages free, not $pages" >&2
    exit 1
  fi
}

# Both programs side by side, so that the test finds hello.exe beside itself
# and cmd runs it by a path of no outside words.
cp "$conformance" "$work/conformance_test.exe"
# The folder reaches cmd through the environment, expanded only after cmd
# has read its command line: a name in it is not cmd's syntax.
export HELLO_FULL_FOLDER="Z:${full//\//\\}"
run_conformance() { # output file; conformance test's own arguments...
  local output=$1
  shift
  local status=0
  (cd "$work" && "$wine" cmd /v:on /c \
    'set TMP=!HELLO_FULL_FOLDER!& set TEMP=!HELLO_FULL_FOLDER!& .\conformance_test.exe' \
    "$@" </dev/null >"$output.raw" 2>&1) || status=$?
  tr -d '\r' <"$output.raw" >"$output"
  return "$status"
}
failed() { # what, output file
  cat "$2" >&2
  echo "$1" >&2
  exit 1
}

# A sound hello.exe, and a disk that takes nothing.
fill_leaving 0
cp "$hello" "$work/hello.exe"
status=0
run_conformance "$work/full.txt" || status=$?
if ((status != 3)) || grep -q '^FAILED' "$work/full.txt" ||
  ! grep -q -x -F 'not run  ADiskFileReceivesExactlyTheGreeting' "$work/full.txt" ||
  ! grep -q -E '^[0-9]+ of [0-9]+ cases passed.* [0-9]+ could not run here, none failed\.$' "$work/full.txt" ||
  ! grep -q -E '^conformance_test: cannot run here: .*TMP or TEMP.*\(error 112\)$' "$work/full.txt"; then
  failed "TMP and TEMP on a full disk: status $status, and not: no case FAILED, those that need a temporary file not run for error 112, status 3" \
    "$work/full.txt"
fi
echo "TMP and TEMP on a full disk: status 3, none FAILED, $(grep -c '^not run' "$work/full.txt") not run"

# Plain printf, and a disk with one page left.
fill_leaving 1
cp "$printf_mutant" "$work/hello.exe"
status=0
run_conformance "$work/page.txt" --gtest_filter=Conformance.ADiskFileReceivesExactlyTheGreeting ||
  status=$?
if ((status != 1)) || ! grep -q -x -F 'FAILED   ADiskFileReceivesExactlyTheGreeting' "$work/page.txt" ||
  ! grep -q -E "^    hello\.exe's standard error may be lost: .*\(error 112\)$" "$work/page.txt"; then
  failed "printf with one page left: status $status, and not: the disk file's case FAILED, its standard error said to be perhaps lost for error 112, status 1" \
    "$work/page.txt"
fi
echo "printf with one page left: status 1, its standard error said lost: $(grep "standard error may be lost" "$work/page.txt")"
