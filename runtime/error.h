//===-- Error of a write and its description -------------------*- C++ -*-===//
#pragma once

#include <cstdint>

namespace rt {

class TextBuffer;

// Why a write stopped: an operating-system error number, a write that accepted
// no bytes, console output that is not UTF-8, or a write to a stream from
// inside that stream's own write.
class Error {
public:
  static constexpr Error os(std::int32_t code) noexcept { return Error(Kind::OS, code); }
  static constexpr Error write_zero() noexcept { return Error(Kind::WRITE_ZERO, 0); }
  static constexpr Error invalid_utf8() noexcept { return Error(Kind::INVALID_UTF8, 0); }
  static constexpr Error reentrant_write() noexcept {
    return Error(Kind::REENTRANT_WRITE, 0);
  }

  // The operating-system error number; meaningful only when is_os().
  constexpr bool is_os() const noexcept { return kind_ == Kind::OS; }
  constexpr std::int32_t os_code() const noexcept { return code_; }

  constexpr bool operator==(const Error&) const = default;

  // Appends the description: for an OS error the system's text with trailing
  // white space removed, then " (os error N)"; for the others a fixed text.
  // Never allocates; truncates silently when `out` is full.
  void describe(TextBuffer& out) const noexcept;

private:
  enum class Kind : std::uint8_t { OS, WRITE_ZERO, INVALID_UTF8, REENTRANT_WRITE };

  constexpr Error(Kind kind, std::int32_t code) noexcept : kind_(kind), code_(code) {}

  Kind kind_;
  std::int32_t code_;
};

} // namespace rt
