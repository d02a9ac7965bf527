#!/bin/bash
# Validates the release's SBOMs with CycloneDX's own JavaScript library,
# installed from the npm registry into a folder of the build's, at the
# versions and checksums that package-lock.json pins:
#   validate.sh TOOLS_DIR SBOM...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$1
shift
mkdir -p "$tools"
cp "$here/package.json" "$here/package-lock.json" "$here/validate.cjs" "$tools/"
# Installed again whenever the pinned versions change.
if ! cmp -s "$here/package-lock.json" "$tools/installed-lock.json"; then
  (cd "$tools" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$tools/installed-lock.json"
fi
node "$tools/validate.cjs" "$@"
