//===-- Failure of a print: its report and the way out ---------*- C++ -*-===//
#pragma once

#include <source_location>
#include <string_view>

#include "runtime/error.h"

namespace rt {

// Writes the report of a failed print to standard error, in one unbuffered
// write, as one line (<where> is <file>:<line>:<column> of the print):
//   thread '<name>' panicked at 'failed printing to <stream>: <error>', <where>
// then returns to the failure barrier (runtime/barrier.h). Where nothing can
// return there, it ends the process through the platform's fail-fast: on a
// thread outside the barrier, and from inside the stream's own write (the
// error is Error::reentrant_write()), whose frame up the stack holds the
// stream's lock. The report never allocates, is composed in storage of its
// own rather than on the stack, under a lock of its own (threads that fail at
// once report in turn; the system's error text may come through a lock of the
// C library's), and errors while writing it are ignored.
[[noreturn]] void fail_printing(std::string_view stream_label, const Error& error,
                                const std::source_location& location) noexcept;

} // namespace rt
