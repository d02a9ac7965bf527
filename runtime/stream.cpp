//===-- Shared, locked, line-buffered output stream -----------------------===//
#include "runtime/stream.h"

namespace rt {

std::optional<Error> Stream::write(std::span<const std::byte> bytes) noexcept {
  const ReentrantGuard guard(lock_);
  // The lock lets its holder in again; the writer must not be.
  if (writing_)
    return Error::reentrant_write();
  if (!writer_)
    writer_.emplace(sink_, buffer_);
  writing_ = true;
  auto error = writer_->write(bytes);
  writing_ = false;
  return error;
}

void Stream::flush_and_unbuffer() noexcept {
  // Waiting here could hang the exit behind a thread stuck in a write.
  if (!lock_.try_lock())
    return;
  if (!writer_) {
    writer_.emplace(sink_, std::span<std::byte>());
  } else {
    // From inside a write under way (its sink, on the thread holding the
    // lock), the buffer is half sent: that write finishes what it started.
    if (!writing_) {
      writing_ = true;
      (void)writer_->flush_buffer(); // too late to tell anyone it failed
      writing_ = false;
    }
    writer_->drop_buffer();
  }
  lock_.unlock();
}

} // namespace rt
