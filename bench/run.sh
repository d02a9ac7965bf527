#!/bin/bash
# Measures the program, built by GCC and by clang, against baselines built in
# this same run:
#   bench/run.sh [LAUNCHES]   prints the figures
#   bench/run.sh --check [GCC_BUILD CLANG_BUILD]
#                             checks them against their guards (no timing),
#                             with the programs of two test builds if named
# Linux: user-space instructions (callgrind), heap allocations (memcheck),
# system calls, writes and questions about standard output before the write
# (strace), stripped size, and wall time per launch (a spawn loop).
# Windows: the stripped .exe sizes against a static C printf program, what
# the link takes in, and what the .exe imports. Both: no C++ exception
# support or unwinder in either program's link map.
set -euo pipefail
# The tools whose output is read here speak English.
export LC_ALL=C
cd "$(dirname "$0")/.."
check=false
builds=()
if [[ ${1:-} == --check ]]; then
  check=true
  shift
  builds=("$@")
  set --
fi
launches=${1:-2000}
out=build/bench
mkdir -p "$out"

for tool in valgrind strace clang++-22 x86_64-w64-mingw32-g++-win32; do
  command -v $tool >/dev/null || { echo "bench needs $tool" >&2; exit 1; }
done

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j 2 >/dev/null; }
# The programs: built here with the release presets, or taken from test
# builds, which build them with the same options (and their .exe beside).
if ((${#builds[@]} == 2)); then
  program_gcc=${builds[0]}/src/hello exe_gcc=${builds[0]}/windows/src/hello.exe
  program_clang=${builds[1]}/src/hello exe_clang=${builds[1]}/windows/src/hello.exe
else
  for preset in release clang windows windows-clang; do build $preset; done
  program_gcc=build/release/src/hello exe_gcc=build/windows/src/hello.exe
  program_clang=build/clang/src/hello exe_clang=build/windows-clang/src/hello.exe
fi
cp "$program_gcc" "$out/hello_gcc"
cp "$program_clang" "$out/hello_clang"
# What a Linux user gets from gcc hello.c: linked dynamically, as hello is
# against the C library.
gcc -O2 -o "$out/printf_dynamic" bench/baselines/printf_hello.c
g++ -O2 -o "$out/cout_dynamic" bench/baselines/cout_hello.cpp
gcc -O2 -o "$out/spawn_loop" bench/spawn_loop.c

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# Heap allocations over the whole run, whoever makes them (the C library's
# buffer for standard output, the C++ library's reserve for exceptions).
allocations() {
  valgrind --tool=memcheck "$1" 2>&1 >/dev/null |
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,
}
# System calls that return, as strace -c counts them: execve included, the
# final exit_group not.
syscalls() {
  strace -qq -o "$out/trace" "$1" >/dev/null
  grep -c -v -E '^(\+\+\+|exit_group\()' "$out/trace"
}
writes() { grep -c '^write(' "$out/trace" || true; }
# Calls that ask about standard output (fstat, ioctl, fcntl, lseek...) before
# the first write to it.
probes() {
  sed '/^write(1,/,$d' "$out/trace" | grep -c -E '^[a-z0-9_]+\(1,' || true
}
stripped_size() { strip -o "$out/stripped" "$1" && stat -c %s "$out/stripped"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

programs=(hello_gcc hello_clang printf_dynamic cout_dynamic)
declare -A ins allocs calls wr pr size wall
for name in "${programs[@]}"; do
  program=$out/$name
  ins[$name]=$(instructions "$program")
  allocs[$name]=$(allocations "$program")
  calls[$name]=$(syscalls "$program")
  wr[$name]=$(writes)
  pr[$name]=$(probes)
  size[$name]=$(stripped_size "$program")
  if $check; then
    wall[$name]=-
  else
    "$out/spawn_loop" 200 "$program" >/dev/null # warm the page cache
    wall[$name]=$("$out/spawn_loop" "$launches" "$program")
  fi
done

printf '%-16s %14s %7s %9s %7s %12s %12s %14s\n' program instructions allocs syscalls writes \
  "fd1 probes" "stripped B" "us/launch"
for name in "${programs[@]}"; do
  printf '%-16s %14s %7s %9s %7s %12s %12s %14s\n' "$name" "${ins[$name]}" "${allocs[$name]}" \
    "${calls[$name]}" "${wr[$name]}" "${pr[$name]}" "${size[$name]}" "${wall[$name]}"
done
echo
for name in hello_gcc hello_clang; do
  echo "instructions, $name / dynamic printf:  $(ratio "${ins[$name]}" "${ins[printf_dynamic]}")"
done
if ! $check; then
  echo "wall time, hello_gcc / dynamic cout:     $(ratio "${wall[hello_gcc]}" "${wall[cout_dynamic]}")"
fi

# The Windows baseline, built by the same GCC on the same thread model.
x86_64-w64-mingw32-gcc-win32 -O2 -static -o "$out/printf_static.exe" bench/baselines/printf_hello.c
exe_size() { x86_64-w64-mingw32-strip -o "$out/stripped.exe" "$1" && stat -c %s "$out/stripped.exe"; }
declare -A exe
exe[gcc]=$(exe_size "$exe_gcc")
exe[clang]=$(exe_size "$exe_clang")
printf_exe=$(exe_size "$out/printf_static.exe")
echo
for compiler in gcc clang; do
  echo "hello.exe ($compiler) stripped:  ${exe[$compiler]} B ($(ratio "${exe[$compiler]}" "$printf_exe") of static C printf.exe)"
done
echo "static C printf.exe stripped:  $printf_exe B"

$check || exit 0
# The guards: ratios and counts only, never a time.
failures=0
guard() { # description, holds
  if (($2)); then
    echo "ok:     $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}
# What the failure barrier's jump replaced, in a link map: the C++
# library's exception support and libgcc's unwinder, by their symbols or by
# their members (GNU ld names them in parentheses after their archive, lld's
# Windows maps before a colon). The C library's __cxa_finalize, which its
# start files call at exit, is none of it.
exception_support() { # link map
  {
    grep -E '_Unwind_|__cxa_|__gxx_personality|__gcc_personality' "$1" |
      grep -v -E '__cxa_finalize@@?GLIBC_' || true
    grep -E '(^|[[:space:](/])(unwind-[a-z0-9-]+|emutls|gthr-win32|eh_[a-z_]+)\.o([):]|$)' "$1" ||
      true
  } | wc -l
}
echo
declare -A program_path=([hello_gcc]=$program_gcc [hello_clang]=$program_clang)
for name in hello_gcc hello_clang; do
  guard "$name: instructions <= 1.04x dynamic printf (${ins[$name]} vs ${ins[printf_dynamic]})" \
    "${ins[$name]} * 100 <= ${ins[printf_dynamic]} * 104"
  guard "$name: system calls <= dynamic printf's (${calls[$name]} vs ${calls[printf_dynamic]})" \
    "${calls[$name]} <= ${calls[printf_dynamic]}"
  guard "$name: no heap allocation (${allocs[$name]})" "${allocs[$name]} == 0"
  guard "$name: exactly one write (${wr[$name]})" "${wr[$name]} == 1"
  guard "$name: nothing asked about standard output before writing (${pr[$name]})" \
    "${pr[$name]} == 0"
  guard "$name: stripped <= 20,480 B (${size[$name]} B)" "${size[$name]} <= 20480"
  lines=$(exception_support "${program_path[$name]}.map")
  guard "$name: no C++ exception support or unwinder in its link map ($lines lines)" \
    "$lines == 0"
done
declare -A exe_path=([gcc]=$exe_gcc [clang]=$exe_clang)
for compiler in gcc clang; do
  guard "hello.exe ($compiler) stripped <= 32 KiB, 0.82x static C printf.exe (${exe[$compiler]} B)" \
    "${exe[$compiler]} <= 32 * 1024"
  lines=$(exception_support "${exe_path[$compiler]}.map")
  guard "hello.exe ($compiler): no C++ exception support or unwinder in its link map ($lines lines)" \
    "$lines == 0"
  # GNU ld's map names the archive, lld's its members (libwinpthread_la-*.o).
  pthreads=$(grep -c -i winpthread "${exe_path[$compiler]}.map" || true)
  guard "hello.exe ($compiler): no winpthreads in its link map ($pthreads lines)" \
    "$pthreads == 0"
  guard "hello.exe ($compiler) imports only KERNEL32.dll and msvcrt.dll" \
    "$(tests/windows/check_imports.sh "${exe_path[$compiler]}" kernel32.dll msvcrt.dll \
      >/dev/null 2>&1 && echo 1 || echo 0)"
done
((failures == 0))
