//===-- The process-wide standard output stream ---------------------------===//
#include "runtime/stdout.h"

#include <atomic>
#include <new>

#include "runtime/line_writer.h"
#include "runtime/stream.h"
#include "runtime/sys/sys.h"

namespace rt {

namespace {

WriteResult write_to_stdout_handle(void* /*context*/, std::span<const std::byte> bytes) noexcept {
  WriteResult result = sys::write(sys::StdStream::STANDARD_OUTPUT, bytes);
  // Without a standard output there is nobody to tell: the bytes count as
  // written, as a program started without one expects.
  if (result.error && sys::is_invalid_handle(*result.error))
    return {.written = bytes.size(), .error = std::nullopt};
  return result;
}

// The stream lives in static storage and is never destroyed, so that it works
// until the very end of the process, whatever runs during exit.
Stream& stdout_stream(std::size_t capacity_if_new) noexcept {
  alignas(Stream) static std::byte storage[sizeof(Stream)];
  // The first caller decides the capacity; initialisation is thread-safe.
  static Stream* const stream =
      new (storage) Stream(Sink{.write_fn = write_to_stdout_handle}, capacity_if_new);
  return *stream;
}

} // namespace

std::optional<Error> write_stdout(std::span<const std::byte> bytes) noexcept {
  return stdout_stream(LineWriter::CAPACITY).write_all(bytes);
}

void clean_up_stdout() noexcept {
  static std::atomic<bool> done = false;
  if (done.exchange(true))
    return;
  stdout_stream(0).make_unbuffered();
}

} // namespace rt
