#!/bin/bash
# The executable imports system libraries only, so it runs on a fresh Windows:
#   check_imports.sh HELLO_EXE
set -euo pipefail
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
expected=$'kernel32.dll\nmsvcrt.dll'
if [[ $imports != "$expected" ]]; then
  echo "unexpected imports:" $imports >&2
  exit 1
fi
echo "imports: " $imports
