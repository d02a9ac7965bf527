#!/bin/bash
# A format template with a brace, which would open an argument slot that the
# runtime does not fill, stops the compilation, naming why; one without
# compiles.
#   format_slots.sh COMPILER SOURCE_DIR
set -euo pipefail
compiler=$1 source_dir=$2
compile() { # the template's text, as written between the quotes
  printf '#include "runtime/print.h"\nconstexpr rt::Format TEMPLATE("%s");\n' "$1" |
    LC_ALL=C "$compiler" -std=c++20 -fsyntax-only -I"$source_dir" -x c++ - 2>&1
}
compile 'Hello World!\n' >/dev/null || { echo "a template without a brace does not compile" >&2; exit 1; }
for text in '{' '}' 'Hello {}!\n' 'Hello {0}!\n'; do
  if diagnostics=$(compile "$text"); then
    echo "\"$text\" compiles" >&2
    exit 1
  fi
  if ! grep -q 'a_format_template_here_takes_no_argument_slots' <<<"$diagnostics"; then
    echo "\"$text\" does not compile, but not for its brace:" >&2
    echo "$diagnostics" >&2
    exit 1
  fi
done
echo "templates with a brace are rejected as the program compiles"
