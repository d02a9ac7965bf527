#!/bin/bash
# Builds the release of this commit into dist/:
#   hello-VERSION-windows-x86_64.zip              hello.exe and the documents
#   hello-VERSION-windows-x86_64-conformance.zip  the Windows conformance test
#   hello-VERSION-linux-x86_64.tar.gz             bin/hello and the documents
#   SHA256SUMS
# Installs what it needs where it is missing. The archives are reproducible:
# the same commit gives the same bytes in any folder, at any time, under any
# umask (entries sorted, times the commit's or SOURCE_DATE_EPOCH's, owners
# and modes fixed). Each program is run from its archive before SHA256SUMS is
# written, and must print exactly the greeting.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || missing+=(cmake)
have g++ || missing+=(g++)
have x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64-posix)
[[ -x /usr/lib/wine/wine64 ]] || missing+=(wine64)
have zip || missing+=(zip)
have unzip || missing+=(unzip)
[[ -d /usr/src/googletest/googletest ]] || missing+=(googletest)
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

version=$(sed -n 's/^project(hello VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
build=build/dist
echo "hello $version, files dated $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"

cmake -S . -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/linux" --target hello -j 2 >/dev/null
cmake -S . -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DHELLO_BUILD_TESTS=ON >/dev/null
cmake --build "$build/windows" --target hello conformance_test -j 2 >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
documents=(README.md LICENSE CHANGELOG.md)
windows=hello-$version-windows-x86_64
conformance=$windows-conformance
linux=hello-$version-linux-x86_64
mkdir -p "$stage/$windows" "$stage/$conformance" "$stage/$linux/bin"
cp "$build/windows/src/hello.exe" "${documents[@]}" "$stage/$windows/"
cp "$build/windows/tests/conformance_test.exe" "$stage/$conformance/"
cat >"$stage/$conformance/HOWTO.txt" <<EOF
Put conformance_test.exe beside hello.exe $version and run it from cmd.exe or PowerShell: conformance_test.exe
It starts hello.exe once per case, prints a line per case and a summary, and ends with status 0 only if every case passed.
EOF
cp "$build/linux/src/hello" "$stage/$linux/bin/"
cp "${documents[@]}" "$stage/$linux/"

# What the archives record besides the bytes: fixed modes, one time.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$linux/bin/hello" "$stage/$windows/hello.exe" \
  "$stage/$conformance/conformance_test.exe"
find "$stage" -exec touch -h -d "@$epoch" {} +

rm -rf dist
mkdir dist
dist=$PWD/dist
zip_folder() { # folder: its files in name order, no extra fields, no folder entries
  (cd "$stage" && find "$1" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q -9 "$dist/$1.zip" -@)
}
zip_folder "$windows"
zip_folder "$conformance"
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$linux" | gzip -9 -n >"dist/$linux.tar.gz"

# Each program, run once from its archive.
unpacked=$stage/unpacked
mkdir "$unpacked"
tar -C "$unpacked" -xzf "dist/$linux.tar.gz"
unzip -q "dist/$windows.zip" -d "$unpacked"
expect_greeting() { # name, output file, status
  if [[ $3 != 0 ]] || ! cmp -s "$2" <(printf 'Hello World!\n'); then
    echo "release: the packaged $1 did not print exactly the greeting (status $3):" >&2
    od -c "$2" | head -5 >&2
    exit 1
  fi
  echo "checked: the packaged $1 prints the greeting"
}
status=0
"$unpacked/$linux/bin/hello" >"$stage/linux.out" || status=$?
expect_greeting "hello (Linux)" "$stage/linux.out" $status
export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 </dev/null
status=0
/usr/lib/wine/wine64 "$unpacked/$windows/hello.exe" >"$stage/windows.out" </dev/null || status=$?
expect_greeting "hello.exe (under Wine)" "$stage/windows.out" $status

(cd dist && LC_ALL=C sha256sum -- *.zip *.tar.gz >SHA256SUMS)
echo
ls -l dist | tail -n +2
echo
cat dist/SHA256SUMS
