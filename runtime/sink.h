//===-- Where a stream's bytes go, and writing all of them -----*- C++ -*-===//
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "runtime/error.h"

namespace rt {

// Outcome of a write: how many bytes were accepted, and the error that
// stopped it, if any.
struct WriteResult {
  std::size_t written = 0;
  std::optional<Error> error;
};

// One write to a destination, which may accept fewer bytes than it is given.
// A function pointer and a context rather than a virtual class, so that a
// stream can be constant-sized and its sink swapped for a fake in tests.
struct Sink {
  using WriteFn = WriteResult (*)(void* context,
                                  std::span<const std::byte> bytes) noexcept;

  WriteFn write_fn;
  void* context = nullptr;

  WriteResult write(std::span<const std::byte> bytes) const noexcept {
    return write_fn(context, bytes);
  }
};

// Writes until every byte of `bytes` is accepted. Stops at the first error,
// or with Error::write_zero() when a write accepts nothing, and says how many
// bytes went out before it. Empty `bytes` make no write at all.
WriteResult write_all(const Sink& sink, std::span<const std::byte> bytes) noexcept;

} // namespace rt
