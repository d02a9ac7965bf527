#!/bin/bash
# Checks the protections that the README claims for each program:
#   protections.sh PROGRAM...
# A Windows program: address space layout randomisation over the whole
# 64-bit space (DYNAMIC_BASE, HIGH_ENTROPY_VA), data execution prevention
# (NX_COMPAT), the console subsystem, and imports of system libraries only.
# A Linux program, hardened as Debian builds its packages: position
# independent (so that address space layout randomisation places it
# anywhere), a stack canary, a stack that cannot be executed, no segment
# that is both writable and executable, relocations made read-only (RELRO),
# and no library but the C library and its loader; and Debian's checksec
# must find the canary, RELRO, NX and PIE too, and the C library's checked
# calls where the program makes calls that have checked forms: where it is missing
# and this user cannot install it (not root), the rest is checked and the
# test ends with status 77, skipped, once every other check has passed.
set -euo pipefail
# readelf, objdump and checksec's tools speak the user's language: every
# tool read here runs in the C locale.
export LC_ALL=C
scripts=$(cd "$(dirname "$0")/../scripts" && pwd)
status=0 skipped=''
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

    imports=$(readelf --dyn-syms -W "$program" | sed -n 's/.* UND \([^@ ]*\)@.*/\1/p' | sort -u)
    # The canary's check calls this when it finds the canary overwritten.
    grep -q -x __stack_chk_fail <<<"$imports" || fail "no stack canary (__stack_chk_fail)"
    # Debian's own checker agrees.
    installed=0
    "$scripts/install_missing.sh" checksec:checksec >&2 || installed=$?
    if ((installed == 69)); then
      skipped="Debian's checksec, missing, and this user cannot install it (above)"
    elif ((installed != 0)); then
      exit "$installed"
    else
      IFS=, read -r relro canary nx pie _ < <(checksec --format=csv --file="$program")
      [[ $relro == "Partial RELRO" || $relro == "Full RELRO" ]] || fail "checksec: $relro"
      [[ $canary == "Canary found" ]] || fail "checksec: $canary"
      [[ $nx == "NX enabled" ]] || fail "checksec: $nx"
      [[ $pie == "PIE enabled" ]] || fail "checksec: $pie"
      # _FORTIFY_SOURCE turns a call into its checked form (__read_chk for
      # read) where the compiler knows the buffer's size and cannot prove
      # the call safe: of the calls that have such a form (checksec's
      # "fortifiable", "yes" where unchecked), a program must make one so.
      # memcpy, memmove and memset do not count: compilers call them for
      # copies of their own (the C++ library's std::copy among them), which
      # are never checked.
      fortify=$(checksec --format=csv --fortify-file="$program")
      unchecked=$(sed -n 's/^\([a-z0-9_]*\),[^,]*,yes$/\1/p' <<<"$fortify" | sort -u |
        grep -v -x -E 'mem(cpy|move|set)' || true)
      if [[ -n $unchecked && $(tail -n 1 <<<"$fortify" | cut -d , -f 4) == 0 ]]; then
        fail "calls $(paste -s -d " " <<<"$unchecked"), and none in a checked form: built without _FORTIFY_SOURCE"
      fi
    fi
  fi
  $failed || echo "$(basename "$program"): protections as claimed${skipped:+, but for $skipped}"
done
if ((status == 0)) && [[ -n $skipped ]]; then
  echo "skipped: $skipped"
  exit 77
fi
exit $status
