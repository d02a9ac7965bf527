#!/bin/bash
# Runs a Node.js script of the tests with the npm packages it needs,
# installed from the npm registry into a folder of the build's, at the
# versions and checksums that the package-lock.json beside it pins:
#   npm_tool.sh FOLDER TOOLS_DIR SCRIPT [ARGUMENTS...]
# FOLDER holds package.json, package-lock.json and SCRIPT. The packages are
# installed again whenever the pinned versions change.
set -euo pipefail
folder=$(cd "$1" && pwd) tools=$2 script=$3
shift 3
mkdir -p "$tools"
cp "$folder/package.json" "$folder/package-lock.json" "$folder/$script" "$tools/"
if ! cmp -s "$folder/package-lock.json" "$tools/installed-lock.json"; then
  (cd "$tools" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$folder/package-lock.json" "$tools/installed-lock.json"
fi
node "$tools/$script" "$@"
