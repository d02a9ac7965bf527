//===-- Writing a whole buffer to a sink ----------------------------------===//
#include "runtime/sink.h"

namespace rt {

WriteResult write_all(const Sink& sink, std::span<const std::byte> bytes) noexcept {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const WriteResult result = sink.write(bytes.subspan(written));
    if (result.error)
      return {.written = written, .error = result.error};
    // A destination that takes nothing would otherwise keep us here forever.
    if (result.written == 0)
      return {.written = written, .error = Error::write_zero()};
    written += result.written;
  }
  return {.written = written, .error = std::nullopt};
}

} // namespace rt
