//===-- The process-wide standard output stream ---------------------------===//
#include "runtime/stdout.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "runtime/stream.h"
#include "runtime/sys/sys.h"

namespace rt {

namespace {

WriteResult write_to_stdout_handle(void* /*context*/,
                                   std::span<const std::byte> bytes) noexcept {
  WriteResult result = sys::write(sys::StdStream::STANDARD_OUTPUT, bytes);
  // Without a standard output there is nobody to tell: the bytes count as
  // written, as a program started without one expects.
  if (result.error &&
      sys::is_missing_stream(sys::StdStream::STANDARD_OUTPUT, *result.error))
    return {.written = bytes.size(), .error = std::nullopt};
  return result;
}

constexpr std::size_t BUFFER_CAPACITY = 1024;

// Static, so that it cannot fail to be allocated; zeroed, so that it costs
// no space in the executable.
constinit std::array<std::byte, BUFFER_CAPACITY> stdout_buffer{};

// Constant-initialised and never destroyed, so that it works until the very
// end of the process, whatever runs during exit.
constinit Stream stdout_stream{Sink{.write_fn = write_to_stdout_handle}, stdout_buffer};

constinit std::atomic<bool> cleaned_up = false;

} // namespace

std::optional<Error> write_stdout(std::span<const std::byte> bytes) noexcept {
  return stdout_stream.write(bytes);
}

void clean_up_stdout() noexcept {
  if (cleaned_up.exchange(true))
    return;
  stdout_stream.flush_and_unbuffer();
}

} // namespace rt
