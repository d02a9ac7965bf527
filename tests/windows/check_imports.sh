#!/bin/bash
# An executable imports the named system libraries and nothing else, so that
# it runs on a fresh Windows as it is:
#   check_imports.sh EXE DLL...
set -euo pipefail
# objdump's headings are translated: read them in English.
export LC_ALL=C
exe=$1
shift
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
expected=$(printf '%s\n' "$@" | tr '[:upper:]' '[:lower:]' | sort)
if [[ $imports != "$expected" ]]; then
  echo "$exe: unexpected imports: ${imports//$'\n'/ }" >&2
  exit 1
fi
echo "$(basename "$exe") imports: ${imports//$'\n'/ }"
