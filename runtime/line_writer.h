//===-- Line-buffered writer over a sink -----------------------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "runtime/error.h"
#include "runtime/sink.h"

namespace rt {

// Buffers text until a line is complete. A write hands everything up to its
// last line feed to the sink and keeps the rest; a whole line written while
// nothing is buffered goes to the sink without being copied. Data that does
// not fit in the buffer goes straight through. The buffer is the caller's
// storage, so a writer never allocates. Not thread-safe: the owner locks.
class LineWriter {
public:
  // A writer that buffers in `buffer`, which it uses for its whole life;
  // an empty one makes it unbuffered.
  LineWriter(Sink sink, std::span<std::byte> buffer) noexcept
      : sink_(sink), buffer_(buffer) {}

  // Writes all of `bytes`, in the buffer or through it. On error, what the
  // sink accepted is gone; of the rest, what had been copied into the buffer
  // stays there for a later flush, and nothing else is kept.
  std::optional<Error> write(std::span<const std::byte> bytes) noexcept;

  // Hands the buffered bytes to the sink.
  std::optional<Error> flush_buffer() noexcept;

  // Drops the buffer for good: later writes go straight to the sink. Buffered
  // bytes are discarded, so flush first to keep them.
  void drop_buffer() noexcept;

  std::size_t capacity() const noexcept { return buffer_.size(); }
  std::span<const std::byte> buffered() const noexcept {
    return {buffer_.data(), length_};
  }

private:
  std::size_t spare_capacity() const noexcept { return buffer_.size() - length_; }
  void append_unchecked(std::span<const std::byte> bytes) noexcept;
  // Writes `bytes` after the buffered ones: into the buffer if they fit,
  // else after a flush, straight through when larger than the buffer.
  std::optional<Error> write_buffered(std::span<const std::byte> bytes) noexcept;
  std::optional<Error> flush_if_completed_line() noexcept;

  Sink sink_;
  std::span<std::byte> buffer_;
  std::size_t length_ = 0;
};

} // namespace rt
