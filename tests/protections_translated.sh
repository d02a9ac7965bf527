#!/bin/bash
# protections.sh in a translated locale, French, where readelf speaks
# French: it must read its tools in the C locale and pass all the same. The
# locale is made in a folder of the build's, shared by the tests that need it.
# Where Debian's locales package is missing and this user cannot install it
# (not root), the test is skipped: status 77.
#   protections_translated.sh LOCALES_FOLDER PROGRAM
set -euo pipefail
here=$(dirname "$0")
program=$2
export LOCPATH
LOCPATH=$("$here/support/french_locale.sh" "$1") || { status=$?; ((status != 69)) || exit 77; exit "$status"; }
french=fr_FR.UTF-8
# The proof that this locale changes what the tools say: readelf's own
# headings, translated (binutils-common holds the translations).
translated=$(LC_ALL=$french readelf -lW "$program" | grep -m 1 -i -F 'programme' || true)
if [[ -z $translated ]]; then
  echo "readelf does not speak French in $french: this would prove nothing" >&2
  LC_ALL=$french readelf -lW "$program" | head -n 5 >&2
  exit 1
fi
echo "readelf in $french: $translated"
LC_ALL=$french "$here/protections.sh" "$program"
