#!/bin/bash
# protections.sh in a translated locale, French, where readelf speaks
# French: it must read its tools in the C locale and pass all the same. The
# locale is made in a scratch folder where the machine lacks it.
#   protections_translated.sh PROGRAM
set -euo pipefail
program=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
french=fr_FR.UTF-8
if ! locale -a | grep -q -i -x 'fr_FR\.utf-\?8'; then
  "$here/../scripts/install_missing.sh" locales:/usr/share/i18n/locales/fr_FR
  localedef -i fr_FR -f UTF-8 "$work/$french"
  export LOCPATH=$work
fi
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
