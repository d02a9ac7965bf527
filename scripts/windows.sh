#!/bin/bash
# Cross-builds hello.exe for 64-bit Windows, installing mingw-w64 first where
# it is missing: the one command for whoever only wants the .exe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_missing.sh cmake:cmake g++-mingw-w64-x86-64-win32:x86_64-w64-mingw32-g++-win32
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 >/dev/null
echo "built: $PWD/build/windows/src/hello.exe"
