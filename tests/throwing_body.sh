#!/bin/bash
# A program's body that throws does not compile with the options that the
# runtime carries to every target built on it: an exception leaving the body
# would leave the failure barrier held, with a jump into a frame gone, for
# the next failed print. The same body without the throw compiles.
#   throwing_body.sh COMPILER SOURCE_DIR [RUNTIME_USAGE_OPTION...]
set -euo pipefail
compiler=$1 source_dir=$2
shift 2
usage_options=("$@")
compile() { # the body's statement
  printf '#include <stdexcept>
#include "runtime/print.h"
#include "runtime/start.h"
void body() {
  rt::print("Hello World!\\n");
  %s;
}
int main(int argc, char** argv) { return rt::start(body, argc, argv); }
' "$1" |
    LC_ALL=C "$compiler" -std=c++20 "${usage_options[@]}" -fsyntax-only -I"$source_dir" \
      -x c++ - 2>&1
}
compile 'rt::print("and again\\n")' >/dev/null ||
  { echo "a body that does not throw does not compile" >&2; exit 1; }
if diagnostics=$(compile 'throw std::runtime_error("thrown")'); then
  echo "a body that throws compiles with the runtime's usage options (${usage_options[*]:-none})" >&2
  exit 1
fi
# GCC's words, then clang's.
if ! grep -q -E "exception handling disabled|with exceptions disabled" <<<"$diagnostics"; then
  echo "a body that throws does not compile, but not for its throw:" >&2
  echo "$diagnostics" >&2
  exit 1
fi
echo "a body that throws is rejected as the program compiles"
