//===-- The process-wide standard output stream ----------------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "runtime/error.h"

namespace rt {

// Writes all of `bytes` to standard output through the process-wide stream:
// constant-initialised, never allocated, never destroyed, and line-buffered
// (1024 bytes) from its first write. Takes the stream's lock. A process
// without standard output drops the bytes and succeeds.
std::optional<Error> write_stdout(std::span<const std::byte> bytes) noexcept;

// The one-time clean-up at the end of the program: flushes standard output and
// makes it unbuffered (see Stream::flush_and_unbuffer). A stream never used is
// created unbuffered. Later calls do nothing.
void clean_up_stdout() noexcept;

} // namespace rt
