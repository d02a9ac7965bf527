#!/bin/bash
# Checks the protections that the README claims for each program:
#   protections.sh PROGRAM...
# A Windows program: address space layout randomisation over the whole
# 64-bit space (DYNAMIC_BASE, HIGH_ENTROPY_VA), data execution prevention
# (NX_COMPAT), the console subsystem, and imports of system libraries only.
# A Linux program: position independent (so that address space layout
# randomisation places it anywhere), a stack that cannot be executed, no
# segment that is both writable and executable, relocations made read-only
# (RELRO), and no library but the C library and its loader.
set -euo pipefail
# readelf and objdump speak the user's language: every tool read here runs
# in the C locale.
export LC_ALL=C
status=0
fail() {
  echo "$program: $*" >&2
  status=1 failed=true
}
system_libraries=" kernel32.dll ntdll.dll msvcrt.dll advapi32.dll user32.dll shell32.dll version.dll "
for program in "$@"; do
  failed=false
  if [[ $(head -c 2 "$program") == MZ ]]; then
    headers=$(x86_64-w64-mingw32-objdump -p "$program")
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
      grep -q -x -E "\s*$flag" <<<"$headers" || fail "no $flag"
    done
    grep -q -E '^Subsystem\s+00000003\s' <<<"$headers" || fail "not a console program"
    for library in $(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]'); do
      [[ $system_libraries == *" $library "* ]] || fail "imports $library, no system library"
    done
  else
    segments=$(readelf -lW "$program" | sed -n '/^Program Headers:/,/^$/p')
    grep -q -E '^\s*GNU_STACK\s.*\sRW\s+0x' <<<"$segments" || fail "its stack may be executed"
    if grep -E '^\s*LOAD\s' <<<"$segments" | grep -q -E '\sRWE\s'; then
      fail "a segment is both writable and executable"
    fi
    grep -q -E '^\s*GNU_RELRO\s' <<<"$segments" || fail "no RELRO"
    readelf -hW "$program" | grep -q -E '^\s*Type:\s+DYN\s' || fail "not position-independent"
    grep -q -E '^\s*INTERP\s' <<<"$segments" || fail "no interpreter"
    dynamic=$(readelf -dW "$program")
    grep -E '\(FLAGS_1\)' <<<"$dynamic" | grep -q -w PIE || fail "not marked PIE"
    while read -r library; do
      [[ $library == libc.so.6 || $library == ld-linux-x86-64.so.2 ]] ||
        fail "needs $library, not only the C library"
    done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  fi
  $failed || echo "$(basename "$program"): protections as claimed"
done
exit $status
