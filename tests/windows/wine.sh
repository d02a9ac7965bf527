#!/bin/bash
# Runs a Windows program under Wine, in the test run's prefix. The paths of
# scripts/wine.sh and of the prefix come from wine.paths beside this copy in
# the build folder, one a line: there a path is safe, whatever its quotes.
set -euo pipefail
mapfile -t paths <"$(dirname "$0")/wine.paths"
exec "${paths[0]}" "${paths[1]}" "$@"
