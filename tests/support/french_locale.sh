#!/bin/bash
# Makes the French locale fr_FR.UTF-8 in a folder of the caller's, unless it
# is there already, from the locale sources Debian's locales package
# installs, and prints the folder: with LOCPATH set to it, LC_ALL=fr_FR.UTF-8
# is French whatever locales the machine was set up with, and the tools whose
# translations Debian ships (binutils' among them) speak French. Callers that
# share the folder make it once; while one makes it, the others wait.
#   french_locale.sh FOLDER
set -euo pipefail
"$(dirname "$0")/../../scripts/install_missing.sh" locales:/usr/share/i18n/locales/fr_FR
mkdir -p "$1"
exec {lock}>"$1/.making"
flock "$lock"
[[ -d $1/fr_FR.UTF-8 ]] || localedef -i fr_FR -f UTF-8 "$1/fr_FR.UTF-8"
echo "$1"
