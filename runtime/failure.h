//===-- Failure of a print: its report and its unwinding -------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

#include "runtime/error.h"

namespace rt {

// Thrown by the runtime after a failed print has been reported; caught only
// by the start routine. It carries nothing: the report is already out.
struct Failure {};

// Writes the report of a failed print to standard error, in one unbuffered
// write, as one line (<where> is <file>:<line>:<column> of the print):
//   thread '<name>' panicked at 'failed printing to <stream>: <error>', <where>
// then throws Failure. The report never allocates and takes none of the
// runtime's locks (the system's error text may come through a lock of the C
// library's), and errors while writing it are ignored.
[[noreturn]] void fail_printing(std::string_view stream_label, const Error& error,
                                const std::source_location& location);

// Writes "memory allocation of <size> bytes failed" and a line feed to
// standard error, then ends the process at once through the platform's
// fail-fast: no report, no clean-up, no exit status of ours.
[[noreturn]] void fail_allocation(std::size_t size) noexcept;

} // namespace rt
