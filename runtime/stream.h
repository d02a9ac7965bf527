//===-- Shared, locked, line-buffered output stream ------------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "runtime/error.h"
#include "runtime/line_writer.h"
#include "runtime/reentrant_lock.h"
#include "runtime/sink.h"

namespace rt {

// A LineWriter behind a re-entrant lock, safe to share between threads.
class Stream {
public:
  Stream(Sink sink, std::size_t capacity) noexcept : writer_(sink, capacity) {}

  // Writes all of `bytes` under the lock; see LineWriter::write_all.
  std::optional<Error> write_all(std::span<const std::byte> bytes) noexcept;

  // The end-of-program step: unless another holder has the lock, flushes the
  // buffer (ignoring errors; skipped if the buffer is half written by a caller
  // up the stack) and makes the stream unbuffered, so that any later write
  // goes straight through. Never waits.
  void make_unbuffered() noexcept;

private:
  ReentrantLock lock_;
  LineWriter writer_;
};

} // namespace rt
