#!/bin/bash
# The licence notices' derivation, against the test build's link maps,
# programs linked here for the purpose, a copyright file made for it, and
# maps made wrong on purpose. Each check is of content, written here apart
# from the reader:
# - a floor of what each program must show: the Windows programs mingw-w64's
#   runtime and the compiler's, the Linux program the C library's start
#   files, each under the licence and from the source it has;
# - a Windows program that calls strtod takes mingw-w64's gdtoa, and its
#   notices name that code's own licences, their copyright and their text;
# - a package of one licence covers the files it names only: the C library
#   linked statically stops it;
# - GoogleTest, built here from Debian's source, is that package's, and the
#   project's own code nobody's; built in a folder named with quotes and an
#   apostrophe, outside the build, the same;
# - a map with no archive member, of another layout, missing, without its
#   Linux program beside it, or written in
#   French stops it; and in a French locale the reader reads an English map
#   as it does in C;
# - case by case, in notices_test.py: the debugging information read, the
#   licence texts, a copyright file's overlapping stanzas (the last that
#   matches wins), dpkg's answers on a host of two architectures and with
#   diversions, and a system without Debian's package database.
#   notices_test.sh SOURCE_DIR TEST_BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
notices() { /usr/bin/python3 "$source_dir/scripts/notices.py" "$@"; }
failures=0
check() { # what, then the command that must succeed and its arguments
  local what=$1
  shift
  if "$@"; then echo "ok:     $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# What a derivation says, a line a file linked in: PACKAGE SOURCE-PACKAGE
# FILE LICENCE(S) | COPYRIGHT.
files_of() { # derived JSON
  /usr/bin/python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["packages"]:
    for f in p["files"]:
        print(p["package"], p["source"], f["file"], *sorted({l["licence"] for l in f["licences"]}),
              "|", *[c for l in f["licences"] for c in l["copyright"]])' "$1"
}
shows() { # derived JSON, extended pattern of a line of files_of
  files_of "$1" >"$work/files" && grep -q -E "$2" "$work/files"
}
not_shows() { # derived JSON, extended pattern that no line of files_of matches
  files_of "$1" >"$work/files" && ! grep -q -E "$2" "$work/files"
}
refuses() { # map[, extended pattern of what the refusal says]: notices.py stops on it
  ! notices derive "$1" >/dev/null 2>"$work/refusal" && { (($# < 2)) || grep -q -E "$2" "$work/refusal"; }
}

for map in "$build/windows/src/hello.exe.map" "$build/windows/tests/conformance_test.exe.map"; do
  name=$(basename "$map" .map)
  notices derive "$map" >"$work/$name.json"
  check "$name: mingw-w64's start file, in the public domain" shows "$work/$name.json" \
    '^mingw-w64-x86-64-dev mingw-w64 crt2u?\.o LicenseRef-mingw-w64-public-domain '
  check "$name: mingw-w64's import tables, under ZPL-2.1 with its copyright" \
    shows "$work/$name.json" \
    '^mingw-w64-x86-64-dev mingw-w64 libkernel32s[0-9]+\.o ZPL-2.1 \| 2009-2016 the mingw-w64 project'
  check "$name: libgcc from gcc-12, under its exception" shows "$work/$name.json" \
    '^gcc-mingw-w64-x86-64-win32 gcc-12 crtbegin\.o GPL-3.0-or-later WITH GCC-exception-3.1 \| GCC is Copyright'
done
check "conformance_test.exe: GoogleTest, built here from Debian's source, is its package's" \
  shows "$work/conformance_test.exe.json" \
  '^googletest googletest gtest-all\.cc\.obj BSD-3-Clause \| Copyright 2008, Google Inc\.'
check "conformance_test.exe: the project's own code is no package's" \
  not_shows "$work/conformance_test.exe.json" 'conformance|unity_'
notices derive "$build/src/hello.map" >"$work/hello.json"
check "hello: the C library's start files, under the LGPL with its note" shows "$work/hello.json" \
  '^libc6-dev glibc S?crt1\.o LGPL-2.1-or-later WITH GCC-exception-2.0-note \| Copyright \(C\) 1991'
needs_without_containing() { # derived JSON: needs libc6 2.34 from the system
  grep -q -F '"version": "2.34"' "$1" && ! shows "$1" '^libc6 '
}
check "hello: needs the system's C library, 2.34 or later, without containing it" \
  needs_without_containing "$work/hello.json"

# A program of our own that calls strtod: mingw-w64's gdtoa comes in.
(
  cd "$work"
  printf '#include <stdlib.h>\nint main(int argc, char **argv) { return (int)strtod(argv[argc - 1], 0); }\n' >strtod.c
  LC_ALL=C x86_64-w64-mingw32-gcc-win32 -O1 -c strtod.c -o strtod.o
  LC_ALL=C x86_64-w64-mingw32-gcc-win32 -static strtod.o -o strtod.exe -Wl,-Map=strtod.exe.map
)
notices derive "$work/strtod.exe.map" >"$work/strtod.json"
notices document windows "$work/strtod" "$work/strtod.exe" "$build/version/version.h"
tr -d '\r' <"$work/strtod/THIRD-PARTY-NOTICES.txt" >"$work/strtod.txt"
check "strtod: gdtoa's files under Lucent's licence, with its copyright" \
  shows "$work/strtod.json" \
  '^mingw-w64-x86-64-dev mingw-w64 lib64_libmingwex_a-strtodg\.o LicenseRef-mingw-w64-Lucent \| 1997-2001 Lucent Technologies'
check "strtod: strtodnrp.c under David Gay's" shows "$work/strtod.json" \
  'lib64_libmingwex_a-strtodnrp\.o LicenseRef-mingw-w64-David-Gay \| 2004, 2005 David M. Gay'
gives_lucents_licence() { # notices
  awk '/^==== /{inside = ($0 == "==== LicenseRef-mingw-w64-Lucent")} inside' "$1" >"$work/lucent" &&
    grep -q -x '  1997-2001 Lucent Technologies' "$work/lucent" &&
    grep -q 'lib64_libmingwex_a-strtodg\.o' "$work/lucent" &&
    grep -q 'mingw-w64-crt/gdtoa/strtodg\.c' "$work/lucent" &&
    grep -q 'LUCENT DISCLAIMS ALL WARRANTIES' "$work/lucent"
}
check "strtod: the notices give Lucent's licence with its copyright, files and text" \
  gives_lucents_licence "$work/strtod.txt"

# A package of one licence vouches for the files it names, no others: the
# C library statically linked brings members its start files' exception
# does not cover.
(
  cd "$work"
  printf 'int main(void) { return 0; }\n' >empty.c
  LC_ALL=C gcc -c empty.c -o empty.o
  LC_ALL=C gcc -static empty.o -o static -Wl,-Map=static.map
  LC_ALL=C gcc empty.o -o dynamic -Wl,-Map=dynamic.map
)
check "the C library linked statically stops it, naming a member" \
  refuses "$work/static.map" 'libc\.a\('
# Linked dynamically, it takes no archive member, and ld's map has no
# heading for them: for what it is, not for another language.
check "a map of ld's that names no archive member stops it, saying so" \
  refuses "$work/dynamic.map" 'names no archive member'
# What a Linux program needs from the system is read from the program: a map
# without it stops.
cp "$build/src/hello.map" "$work/alone.map"
check "a Linux program's map without the program stops it" refuses "$work/alone.map"

# A library built here, in a folder whose name has spaces, quotes and an
# apostrophe, outside the build: named by the package that holds its source.
odd="$work/it's a \"quoted\" folder"
mkdir -p "$odd"
cp "$build/windows/lib/libgtest.a" "$odd/"
# Each path replaced as it is, whatever its characters.
/usr/bin/python3 -c 'import sys; sys.stdout.write(open(sys.argv[1]).read().replace(sys.argv[2], sys.argv[3]))' \
  "$build/windows/tests/conformance_test.exe.map" "../lib/libgtest.a" "$odd/libgtest.a" >"$work/odd.map"
grep -q -F "$odd/libgtest.a(" "$work/odd.map"
cp "$build/windows/tests/conformance_test.exe" "$work/odd"
names_googletest() { # map
  notices derive "$1" >"$work/odd.json" &&
    shows "$work/odd.json" '^googletest googletest gtest-all\.cc\.obj BSD-3-Clause \| Copyright 2008, Google Inc\.'
}
check "a library built in a folder named with quotes and an apostrophe" \
  names_googletest "$work/odd.map"

# Its archive members gone: nothing left to say what is linked in.
{
  echo "Archive member included to satisfy reference by file (symbol)"
  echo
  sed -n '/^Discarded input sections/,$p' "$build/src/hello.map"
} >"$work/no_members.map"
check "a map with no archive member stops it" refuses "$work/no_members.map"
# Another layout: the first line gone.
tail -n +2 "$build/src/hello.map" >"$work/other_layout.map"
check "a map of another layout stops it" refuses "$work/other_layout.map"
check "a missing map stops it" refuses "$work/none.map"

# In French: a map that ld wrote in French is refused, saying why; an
# English one reads as in C.
locales=$("$source_dir/tests/support/french_locale.sh" "$build/locales")
french() { LOCPATH=$locales LC_ALL=fr_FR.UTF-8 LANGUAGE='' "$@"; }
(cd "$work" && french x86_64-w64-mingw32-gcc-win32 -static strtod.o -o french.exe -Wl,-Map=french.exe.map)
in_french() { # map: not ld's English heading
  ! grep -q -x 'Archive member included to satisfy reference by file (symbol)' "$1"
}
check "ld writes its map in French there (else this proves nothing)" \
  in_french "$work/french.exe.map"
check "a map in French stops it, asking for LC_ALL=C" refuses "$work/french.exe.map" 'LC_ALL=C'
reads_as_in_c() { # map, what notices.py derives from it in C
  french /usr/bin/python3 "$source_dir/scripts/notices.py" derive "$1" | cmp - "$2"
}
check "in French, an English map reads as in C" reads_as_in_c "$work/strtod.exe.map" "$work/strtod.json"

/usr/bin/python3 "$source_dir/tests/notices_test.py" "$source_dir" "$build" "$work/hello.json" \
  "$work/hello.exe.json" || failures=$((failures + 1))
((failures == 0))
