//===-- Writing a whole buffer to a sink ----------------------------------===//
#include "runtime/sink.h"

namespace rt {

std::optional<Error> write_all(const Sink& sink,
                               std::span<const std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    const WriteResult result = sink.write(bytes);
    if (result.error)
      return result.error;
    // A destination that takes nothing would otherwise keep us here forever.
    if (result.written == 0)
      return Error::write_zero();
    bytes = bytes.subspan(result.written);
  }
  return std::nullopt;
}

} // namespace rt
