#!/bin/bash
# Checks formatting, runs shellcheck over every script, then clang-tidy 22
# over every source we compile for either platform, each with the flags of
# its own build: the native build and
# the Windows cross build of the test-clang preset, which need only be
# configured (scripts/test.sh does that):
#   cmake --preset test-clang
#   cmake --build --preset test-clang --target hello_windows-configure
# Every diagnostic counts, the compiler's own errors included.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
# Every script, at shellcheck's default severity; an exception is a directive
# beside its line, with its reason.
git ls-files -z '*.sh' '*.sh.in' .ci/run | xargs -0 shellcheck --shell=bash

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

# One database of what is ours, so that one queue analyses it all: every
# tracked source of the native build but the benchmark's baselines, which are
# plain C on purpose; of the Windows build, what only Windows compiles (the
# portable code compiles the same for both and is analysed once); and the
# fuzzer, which a command of its own builds, outside any database.
merged=$(mktemp -d)
trap 'rm -rf "$merged"' EXIT
git ls-files '*.cpp' >"$merged/tracked"
python3 - "$PWD" "$native" "$windows" "$merged" <<'EOF'
import json, os, re, sys
top, native, windows, merged = sys.argv[1:]
tracked = set(open(os.path.join(merged, "tracked")).read().split())
only_windows = re.compile(r"(^|/)(sys/windows|conformance/|windows/)|windows[^/]*\.cpp$")
unity_include = re.compile(r'^#include "(.+)"$', re.M)
def sources(entry):
    """A unity source's command, once for each source it includes: the
    tests are built as one unit per executable, and analysed one by one."""
    if "/Unity/unity_" not in entry["file"]:
        yield entry
        return
    for source in unity_include.findall(open(entry["file"]).read()):
        yield dict(entry, file=source, command=entry["command"].replace(entry["file"], source))
def ours(database, keep):
    for entry in (e for unit in json.load(open(os.path.join(database, "compile_commands.json")))
                  for e in sources(unit)):
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), top)
        if path in tracked and not path.startswith("bench/") and keep(path):
            yield dict(entry, file=os.path.join(top, path))
entries = list(ours(native, lambda path: True))
entries += ours(windows, lambda path: only_windows.search(path) is not None)
entries.append({"directory": top, "file": os.path.join(top, "tests/fuzz/utf16_fuzzer.cpp"),
                "arguments": ["clang++-22", "-std=c++20", "-I.", "-c", "tests/fuzz/utf16_fuzzer.cpp"]})
json.dump(entries, open(os.path.join(merged, "compile_commands.json"), "w"))
print(sum(1 for e in entries if e["directory"].startswith(os.path.join(top, windows))),
      len(entries), file=open(os.path.join(merged, "counts"), "w"))
EOF

if ! run-clang-tidy-22 -p "$merged" -j 2 -quiet -hide-progress -warnings-as-errors='*' \
  >"$merged/findings" 2>&1; then
  grep -v -E '^[0-9]+ (warning|error)s? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Running clang-tidy' \
    "$merged/findings"
  exit 1
fi
read -r windows_count total <"$merged/counts"
echo "clean: $((total - windows_count)) native and $windows_count Windows sources"
