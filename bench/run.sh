#!/bin/bash
# Measures the program against baselines built in this same run:
#   bench/run.sh [LAUNCHES]
# Linux: user-space instructions (callgrind), system calls and writes
# (strace), stripped size, and wall time per launch (a spawn loop).
# Windows: the stripped .exe size against a minimal static C++ program.
set -euo pipefail
cd "$(dirname "$0")/.."
launches=${1:-2000}
out=build/bench
mkdir -p "$out"

for tool in valgrind strace; do
  command -v $tool >/dev/null || { echo "bench needs $tool" >&2; exit 1; }
done

cmake --preset release >/dev/null && cmake --build --preset release -j 2 >/dev/null
cp build/release/src/hello "$out/hello"
gcc -O2 -o "$out/printf_dynamic" bench/baselines/printf_hello.c
gcc -O2 -static -o "$out/printf_static" bench/baselines/printf_hello.c
g++ -O2 -o "$out/cout_dynamic" bench/baselines/cout_hello.cpp
gcc -O2 -o "$out/spawn_loop" bench/spawn_loop.c

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# System calls that return, as strace -c counts them: execve included, the
# final exit_group not.
syscalls() {
  strace -qq -o "$out/trace" "$1" >/dev/null
  grep -c -v -E '^(\+\+\+|exit_group\()' "$out/trace"
}
writes() { grep -c '^write(' "$out/trace" || true; }
probes() { grep -c -E '^(fstat|newfstatat|ioctl|fcntl)\(1,' "$out/trace" || true; }
stripped_size() { strip -o "$out/stripped" "$1" && stat -c %s "$out/stripped"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

declare -A ins calls wr pr size wall
for name in hello printf_static printf_dynamic cout_dynamic; do
  program=$out/$name
  ins[$name]=$(instructions "$program")
  calls[$name]=$(syscalls "$program")
  wr[$name]=$(writes)
  pr[$name]=$(probes)
  size[$name]=$(stripped_size "$program")
  "$out/spawn_loop" 200 "$program" >/dev/null # warm the page cache
  wall[$name]=$("$out/spawn_loop" "$launches" "$program")
done

printf '%-16s %14s %9s %7s %12s %12s %14s\n' program instructions syscalls writes "fd1 probes" "stripped B" "us/launch"
for name in hello printf_static printf_dynamic cout_dynamic; do
  printf '%-16s %14s %9s %7s %12s %12s %14s\n' "$name" "${ins[$name]}" "${calls[$name]}" \
    "${wr[$name]}" "${pr[$name]}" "${size[$name]}" "${wall[$name]}"
done
echo
echo "instructions, hello / static printf:  $(ratio "${ins[hello]}" "${ins[printf_static]}")  (target <= 1.0x)"
echo "system calls, hello:                  ${calls[hello]}  (target <= 16, 1 write, 0 probes)"
echo "wall time, hello / dynamic cout:      $(ratio "${wall[hello]}" "${wall[cout_dynamic]}")  (target <= 0.5x)"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  cmake --preset windows >/dev/null && cmake --build --preset windows -j 2 >/dev/null
  x86_64-w64-mingw32-g++-posix -O2 -static -o "$out/exceptions_static.exe" \
    bench/baselines/exceptions_hello.cpp
  exe_size() { x86_64-w64-mingw32-strip -o "$out/stripped.exe" "$1" && stat -c %s "$out/stripped.exe"; }
  hello_exe=$(exe_size build/windows/src/hello.exe)
  baseline_exe=$(exe_size "$out/exceptions_static.exe")
  echo
  echo "hello.exe stripped:                   $hello_exe B ($((hello_exe / 1024)) KiB; target <= 128 KiB)"
  echo "minimal static C++ .exe stripped:     $baseline_exe B ($((baseline_exe / 1024)) KiB)"
  echo "size, hello.exe / minimal C++ .exe:   $(ratio "$hello_exe" "$baseline_exe")"
fi
