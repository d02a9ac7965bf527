#!/bin/bash
# Checks formatting, then runs clang-tidy 19 over every source we compile for
# either platform, each with the flags of its own build: the native build and
# the Windows cross build of the test-clang preset, which need only be
# configured (scripts/test.sh does that):
#   cmake --preset test-clang
#   cmake --build --preset test-clang --target hello_windows-configure
# Every diagnostic counts, the compiler's own errors included.
set -euo pipefail
cd "$(dirname "$0")/.."
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')

# The sources of a compile database that are ours: not generated, and not
# the benchmark's baselines, which are plain C on purpose.
sources_of() {
  sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",\{0,1\}$|\1|p' "$1/compile_commands.json" |
    sort -u | grep -v '^bench/' | while read -r file; do
      git ls-files --error-unmatch "$file" >/dev/null 2>&1 && echo "$file"
    done
}

# Runs clang-tidy over "DATABASE SOURCE" lines, two at a time, the largest
# sources first, so that the last to finish is a short one. The fuzzer is
# built by a command of its own, outside any database: its DATABASE is "-".
tidy() {
  sort -k 3 -n -r | cut -d ' ' -f 1,2 | tr ' \n' '\0\0' |
    xargs -0 -P 2 -n 2 sh -c '
      if [ "$1" = - ]; then set -- "$2" -- -std=c++20 -I.; else set -- -p "$1" "$2"; fi
      exec clang-tidy-19 --quiet --warnings-as-errors="*" "$@"' tidy 2>&1 |
    grep -v -E '^[0-9]+ (warning|error)s? generated\.$' || true
}

native=build/test-clang
windows=build/test-clang/windows
for database in $native $windows; do
  [[ -f $database/compile_commands.json ]] ||
    {
      echo "no $database/compile_commands.json: configure first with" >&2
      echo "  cmake --preset test-clang" >&2
      echo "  cmake --build --preset test-clang --target hello_windows-configure" >&2
      exit 1
    }
done
# Portable code compiles the same for both platforms and is analysed once,
# natively; the Windows pass takes what only Windows compiles.
windows_sources=$(sources_of $windows | grep -E '(^|/)(sys/windows|windows_test|conformance/|windows/)' || true)
findings=$(
  {
    for source in $(sources_of $native); do echo "$native $source"; done
    for source in $windows_sources; do echo "$windows $source"; done
    echo "- tests/fuzz/utf16_fuzzer.cpp"
  } | while read -r database source; do echo "$database $source $(stat -c %s "$source")"; done |
    tidy
)
if [[ -n $findings ]]; then
  echo "$findings"
  exit 1
fi
echo "clean: $(sources_of $native | wc -l) native and $(wc -w <<<"$windows_sources") Windows sources"
