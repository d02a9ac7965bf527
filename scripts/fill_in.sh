#!/bin/bash
# Writes a template of packaging/ to standard output with its version and
# commit filled in, for the release and for `cmake --install` alike: every
# @VERSION@ and @COMMIT@ replaced, and each title's underline (a line of = or
# - under a line of text) drawn to the title's length as filled in.
#   scripts/fill_in.sh TEMPLATE VERSION COMMIT
set -euo pipefail
(($# == 3)) || { echo "usage: scripts/fill_in.sh TEMPLATE VERSION COMMIT" >&2; exit 2; }
sed "s/@VERSION@/$2/g; s/@COMMIT@/$3/g" "$1" |
  awk '/^(=+|-+)$/ && previous != "" { line = previous; gsub(/./, substr($0, 1, 1), line); $0 = line }
       { print; previous = $0 }'
