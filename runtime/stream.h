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

// A LineWriter behind a re-entrant lock, safe to share between threads. A
// Stream is constant-initialised, so a global one needs no once-flag and no
// destructor; its writer is set up under the lock by whichever comes first,
// a write (buffered) or the end-of-program step (unbuffered).
class Stream {
public:
  // A stream that buffers in `buffer` from its first write.
  constexpr Stream(Sink sink, std::span<std::byte> buffer) noexcept
      : sink_(sink), buffer_(buffer) {}

  // Writes all of `bytes` under the lock; see LineWriter::write. A write
  // from inside another, or from inside the end-of-program flush (from the
  // sink, on the thread holding the lock), is refused with
  // Error::reentrant_write() and writes nothing: the writer is half-way
  // through its buffer, so going on would send bytes twice or lose them.
  std::optional<Error> write(std::span<const std::byte> bytes) noexcept;

  // The end-of-program step. Never waits: if another holder has the lock,
  // it does nothing. A stream never written is created unbuffered. Otherwise
  // the buffer is flushed, errors ignored (skipped if a caller up the stack
  // is half-way through a write), and dropped, so that any later write goes
  // straight through.
  void flush_and_unbuffer() noexcept;

private:
  ReentrantLock lock_;
  Sink sink_;
  std::span<std::byte> buffer_;
  std::optional<LineWriter> writer_;
  // True while the writer is inside its sink, for a write or the clean-up's
  // flush.
  bool writing_ = false;
};

} // namespace rt
